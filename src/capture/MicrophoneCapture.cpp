/*
 * Captures one input device, found by its UID, through a tap on the audio engine's input node.
 * Each tapped buffer is copied or converted, placed on a timeline and passed to the stored
 * handler. The capture can be stopped and started again: the first accepted format and the end of
 * the last buffer outlive stop(), so a later run delivers in the same format and leaves a gap in
 * the sample times as long as the pause.
 */
#include "capture/MicrophoneCapture.h"

#include "capture/AudioInputDeviceEnumerator.h"
#include "capture/CoreAudioError.h"

#include <algorithm>
#include <cmath>
#include <ctime>

namespace corvella {

namespace {

constexpr OSStatus kBadDeviceError = kAudioHardwareBadDeviceError;
constexpr OSStatus kNoConnection = -10867;

} // namespace

std::shared_ptr<MicrophoneCapture>
MicrophoneCapture::create(QString deviceUID, std::shared_ptr<AudioHardware> hardware)
{
    // The object must be owned by a shared pointer, as start() takes a weak pointer to it for the
    // tap.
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

    // Looked up at each start, since the UID is what stays with the capture, while the object ID
    // may differ from the last run.
    const auto deviceID = AudioInputDeviceEnumerator::deviceIDForUID(*m_hardware, m_deviceUID);
    if (!deviceID)
        throw CoreAudioError::osStatus(kBadDeviceError, QStringLiteral("input device not found"));

    const auto input = m_engine->inputNode();
    AudioUnit *unit = input ? input->audioUnit() : nullptr;
    if (!unit)
        throw CoreAudioError::osStatus(kNoConnection,
                                       QStringLiteral("input node has no audio unit"));

    // The device is selected before the format is read, so that the format below is that of this
    // device.
    if (const int32_t status = unit->setCurrentDevice(*deviceID); status != 0)
        throw CoreAudioError::osStatus(status, QStringLiteral("select input device"));

    const auto format = input->inputFormat(0);
    if (!format || !(format->sampleRate() > 0) || format->channelCount() == 0)
        throw CoreAudioError::osStatus(kBadDeviceError,
                                       QStringLiteral("input device has no usable format"));
    // Whoever plays this capture was made for its first format.
    m_converter.reset();
    // If the first run gave 48000 Hz stereo and the device now gives 44100 Hz mono, the buffers
    // are converted back to 48000 Hz stereo. With equal formats no converter is made and buffers
    // are just copied.
    if (m_format && *m_format != *format) {
        m_converter = CaptureConverter::create(*format, *m_format);
        if (!m_converter)
            throw CoreAudioError::osStatus(kBadDeviceError,
                                           QStringLiteral("input device changed its format"));
    }
    if (!m_format)
        m_format = format;
    // Set before the tap goes in, so that the first buffer of this run already sees it. It stays
    // false until an earlier run has delivered something.
    m_resuming = m_lastEndFrame.has_value();

    // The engine belongs to this object, so a strong pointer inside its tap would keep the capture
    // alive through itself.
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
        // m_started is still false here, so stop() would do nothing; the tap has to be taken out
        // now or it would be left behind.
        input->removeTap(0);
        throw;
    }
    m_deviceID = *deviceID;
    m_started = true;
}

bool MicrophoneCapture::lostItsDevice() const
{
    // True when the UID is no longer listed, as an empty optional differs from any ID, and also
    // when the device has come back under another ID.
    return m_started &&
           AudioInputDeviceEnumerator::deviceIDForUID(*m_hardware, m_deviceUID) != m_deviceID;
}

void MicrophoneCapture::deliver(const PcmBuffer &buffer, const AudioTime &time)
{
    // The tap reuses its buffer once this returns, so the handler gets a copy of its own.
    std::shared_ptr<PcmBuffer> copy;
    AudioTime placed = time;
    if (m_converter) {
        // Counted in converted frames from the start of this run: the device's own count
        // runs at its own rate.
        placed.sampleTime = m_converter->framesOut();
        placed.sampleRate = m_format->sampleRate();
        // The loss is counted at the device's rate and has to be scaled: 441 frames lost at 44100
        // Hz become 480 at 48000 Hz.
        placed.lostFrames = uint32_t(std::lround(double(time.lostFrames) * m_converter->ratio()));
        // Must come after framesOut() is read above, because this call adds its own frames to that
        // count.
        copy = m_converter->convert(buffer);
    } else {
        copy = copyBuffer(buffer);
    }
    if (!copy)
        return;
    copy->setCaptureTime(time.captureTime);
    // The tap already put silence where the device lost audio; the buffer says so.
    copy->setSampleTime(placeOnTimeline(placed, copy->frameLength()));
    // A loss cannot exceed the buffer that reports it, and the converted buffer may be shorter
    // than the scaled count.
    copy->setLostFrames(std::min(placed.lostFrames, copy->frameLength()));
    // Fetched under the lock but called outside it, so the handler may itself replace the handler
    // without a deadlock.
    PcmBufferHandler handler = bufferHandler();
    if (handler)
        handler(std::move(copy));
}

int64_t MicrophoneCapture::placeOnTimeline(const AudioTime &time, uint32_t frames)
{
    const double rate =
        time.sampleRate > 0 ? time.sampleRate : (m_format ? m_format->sampleRate() : 0);
    const auto nowNs = [] {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        return int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
    };
    // Without the graph's time, when the buffer arrived stands in for when it began.
    const int64_t beganNs = time.captureTime
                                ? *time.captureTime
                                : nowNs() - int64_t(rate > 0 ? double(frames) * 1e9 / rate : 0);
    // The exchange clears the flag, so only the first buffer placed after a restart moves the
    // offset; the later ones keep it.
    if (m_resuming.exchange(false) && m_lastEndFrame && rate > 0) {
        // The device was away from the end of the last buffer until this one began.
        const auto away =
            std::max<int64_t>(0, std::llround(double(beganNs - m_lastEndNs) * rate / 1e9));
        m_timelineOffset = *m_lastEndFrame + away - time.sampleTime;
    }
    const int64_t sampleTime = time.sampleTime + m_timelineOffset;
    // Both ends are noted for every buffer, since whichever turns out to be the last before a stop
    // is what the next run continues from.
    m_lastEndFrame = sampleTime + frames;
    m_lastEndNs = beganNs + int64_t(rate > 0 ? double(frames) * 1e9 / rate : 0);
    return sampleTime;
}

void MicrophoneCapture::stop()
{
    if (!m_started)
        return;
    // The format, the timeline and the handler are left as they are, for a later start() to go on
    // with.
    m_engine->inputNode()->removeTap(0);
    m_engine->stop();
    m_started = false;
}

PcmBufferHandler MicrophoneCapture::bufferHandler() const
{
    // Returns a copy, so the lock is held only for the copying and not while a buffer is handled.
    std::lock_guard lock(m_bufferHandlerLock);
    return m_storedBufferHandler;
}

void MicrophoneCapture::setBufferHandler(PcmBufferHandler handler)
{
    std::lock_guard lock(m_bufferHandlerLock);
    m_storedBufferHandler = std::move(handler);
}

} // namespace corvella
