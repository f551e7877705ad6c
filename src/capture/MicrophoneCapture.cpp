#include "capture/MicrophoneCapture.h"

#include "capture/AudioInputDeviceEnumerator.h"
#include "capture/CoreAudioError.h"

namespace corvella {

namespace {

constexpr OSStatus kBadDeviceError = kAudioHardwareBadDeviceError;
constexpr OSStatus kNoConnection = -10867;

} // namespace

std::shared_ptr<MicrophoneCapture>
MicrophoneCapture::create(QString deviceUID, std::shared_ptr<AudioHardware> hardware)
{
    return std::make_shared<MicrophoneCapture>(std::move(deviceUID), std::move(hardware));
}

MicrophoneCapture::MicrophoneCapture(QString deviceUID, std::shared_ptr<AudioHardware> hardware)
    : m_deviceUID(std::move(deviceUID)), m_hardware(std::move(hardware)),
      m_engine(std::make_unique<AudioEngine>())
{
}

MicrophoneCapture::~MicrophoneCapture()
{
    stop();
}

void MicrophoneCapture::start()
{
    if (m_started)
        return;

    const auto deviceID = AudioInputDeviceEnumerator::deviceIDForUID(*m_hardware, m_deviceUID);
    if (!deviceID)
        throw CoreAudioError::osStatus(kBadDeviceError, QStringLiteral("input device not found"));

    const auto input = m_engine->inputNode();
    AudioUnit *unit = input ? input->audioUnit() : nullptr;
    if (!unit)
        throw CoreAudioError::osStatus(kNoConnection,
                                       QStringLiteral("input node has no audio unit"));

    if (const int32_t status = unit->setCurrentDevice(*deviceID); status != 0)
        throw CoreAudioError::osStatus(status, QStringLiteral("select input device"));

    const auto format = input->inputFormat(0);
    if (!format || !(format->sampleRate() > 0) || format->channelCount() == 0)
        throw CoreAudioError::osStatus(kBadDeviceError,
                                       QStringLiteral("input device has no usable format"));
    m_format = format;

    std::weak_ptr<MicrophoneCapture> weak = weak_from_this();
    const bool tapped = input->installTap(0, kTapFrames, *format,
                                          [weak](const PcmBuffer &buffer, const AudioTime &time) {
                                              if (auto self = weak.lock())
                                                  self->deliver(buffer, time);
                                          });
    if (!tapped)
        throw CoreAudioError::osStatus(kBadDeviceError,
                                       QStringLiteral("input device has no usable format"));

    try {
        m_engine->start();
    } catch (...) {
        input->removeTap(0);
        throw;
    }
    m_started = true;
}

void MicrophoneCapture::deliver(const PcmBuffer &buffer, const AudioTime &time)
{
    // The tap reuses its buffer once this returns, so the handler gets a copy of its own.
    std::shared_ptr<PcmBuffer> copy = copyBuffer(buffer);
    if (!copy)
        return;
    copy->setCaptureTime(time.captureTime);
    // The tap already put silence where the device lost audio; the buffer says so.
    copy->setSampleTime(time.sampleTime);
    copy->setLostFrames(time.lostFrames);
    PcmBufferHandler handler = bufferHandler();
    if (handler)
        handler(std::move(copy));
}

void MicrophoneCapture::stop()
{
    if (!m_started)
        return;
    m_engine->inputNode()->removeTap(0);
    m_engine->stop();
    m_started = false;
}

PcmBufferHandler MicrophoneCapture::bufferHandler() const
{
    std::lock_guard lock(m_bufferHandlerLock);
    return m_storedBufferHandler;
}

void MicrophoneCapture::setBufferHandler(PcmBufferHandler handler)
{
    std::lock_guard lock(m_bufferHandlerLock);
    m_storedBufferHandler = std::move(handler);
}

} // namespace corvella
