#include "platform/pipewire/PipeWireBackends.h"

#include "audio/AudioDrivers.h"
#include "capture/AudioHardware.h"
#include "platform/pipewire/PipeWireAudioHardware.h"
#include "platform/pipewire/PipeWireInputDriver.h"
#include "platform/pipewire/PipeWireOutputDriver.h"

#include <QCoreApplication>

namespace corvella {

std::shared_ptr<PipeWireAudioHardware> installPipeWireBackends()
{
    auto hardware = std::make_shared<PipeWireAudioHardware>();
    setDefaultAudioHardware(hardware);
    AudioDrivers::setOutputFactory(
        [hardware] { return std::make_shared<PipeWireOutputDriver>(hardware); });
    AudioDrivers::setInputFactory([hardware](uint32_t deviceID, int32_t &status) {
        return PipeWireInputDriver::make(hardware, deviceID, status);
    });
    if (auto *app = QCoreApplication::instance()) {
        // Taps, private sinks and re-routed streams are put back while the event loop still
        // runs, not during static destruction.
        QObject::connect(app, &QCoreApplication::aboutToQuit, [hardware] { hardware->shutdown(); });
    }
    return hardware;
}

} // namespace corvella
