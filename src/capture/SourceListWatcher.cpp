/*
 * Registers the same callback for two properties of the system object on construction and takes
 * the registrations back on destruction. Both listeners share one queue.
 */
#include "capture/SourceListWatcher.h"

#include "support/Product.h"
#include "support/SerialQueue.h"

namespace corvella {

SourceListWatcher::SourceListWatcher(std::shared_ptr<AudioHardware> hardware,
                                     const std::function<void()> &changed)
    : m_hardware(std::move(hardware)),
      m_queue(std::make_shared<SerialQueue>(QString::fromLatin1(Product::kBundleIdentifier) +
                                            QStringLiteral(".source-lists")))
{
    // m_registrations stays empty here, so the destructor's loop does not touch the null pointer.
    if (!m_hardware)
        return;
    for (uint32_t selector :
         {kAudioHardwarePropertyProcessObjectList, kAudioHardwarePropertyDevices}) {
        Registration registration{
            {selector, kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain}};
        // A listener that cannot be added is skipped without an error. Storing just the successful
        // ones keeps the destructor from removing something that was not registered.
        if (m_hardware->addPropertyListener(kAudioObjectSystemObject, registration.address, m_queue,
                                            changed, registration.id) == kAudioHardwareNoError)
            m_registrations.push_back(registration);
    }
}

SourceListWatcher::~SourceListWatcher()
{
    for (const Registration &registration : m_registrations)
        m_hardware->removePropertyListener(kAudioObjectSystemObject, registration.address, m_queue,
                                           registration.id);
}

} // namespace corvella
