#pragma once

#include "audio/AudioEngine.h"
#include "audio/AudioFormat.h"
#include "capture/AudioHardware.h"
#include "capture/CaptureConverter.h"
#include "capture/ProcessTapCapture.h"

#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

namespace corvella {

// Records one input device, named by its UID, through the input node of an audio engine of its
// own: a tap on the input delivers a copy of every captured buffer to the buffer handler, on a
// thread of that engine. Stopped and started again (the device came back), its timeline goes on
// by the graph's clock: the time it was away is a jump in the buffers' sample times. Make it
// with `create`: the tap holds the capture weakly.
class MicrophoneCapture : public std::enable_shared_from_this<MicrophoneCapture> {
public:
    // The tap hands on buffers of this many frames, each once its last frame is captured.
    static constexpr uint32_t kTapFrames = 1024;
    // How long after its capture a buffer is heard: the tap's own wait for its last frame, and
    // as long again for the engine's worker (not a real-time thread, a cycle or more late on a
    // loaded machine) to hand it on before its time comes.
    static constexpr uint32_t kDeliveryFrames = 2 * kTapFrames;

    static std::shared_ptr<MicrophoneCapture> create(QString deviceUID,
                                                     std::shared_ptr<AudioHardware> hardware);

    MicrophoneCapture(QString deviceUID, std::shared_ptr<AudioHardware> hardware);
    ~MicrophoneCapture();
    MicrophoneCapture(const MicrophoneCapture &) = delete;
    MicrophoneCapture &operator=(const MicrophoneCapture &) = delete;

    // Starts capturing; does nothing when already started. Throws CoreAudioError, or the audio
    // engine's own error unchanged, leaving no tap installed. A device back in another format
    // than the one it captured in first is converted to that one. Engine control queue.
    void start();
    // Removes the tap and stops the engine; does nothing when not started. Engine control queue.
    void stop();
    // Whether the device it was started on has left the device list, or is there again as a new
    // device of the same UID (unplugged and plugged back): its stream went with it. Engine
    // control queue.
    bool lostItsDevice() const;

    // Any thread.
    PcmBufferHandler bufferHandler() const;
    void setBufferHandler(PcmBufferHandler handler);

    const QString &deviceUID() const { return m_deviceUID; }
    // Engine control queue.
    bool isStarted() const { return m_started; }
    std::optional<AudioFormat> format() const { return m_format; }

private:
    void deliver(const PcmBuffer &buffer, const AudioTime &time);
    // The buffer's place on the capture's timeline, across starts. The tap's thread.
    int64_t placeOnTimeline(const AudioTime &time, uint32_t frames);

    const QString m_deviceUID;
    const std::shared_ptr<AudioHardware> m_hardware;
    const std::unique_ptr<AudioEngine> m_engine;
    bool m_started = false;
    uint32_t m_deviceID = 0;
    std::optional<AudioFormat> m_format; // what it delivers: the device's first format
    // Set while no tap runs; then the tap's thread.
    std::unique_ptr<CaptureConverter> m_converter;
    mutable std::mutex m_bufferHandlerLock;
    PcmBufferHandler m_storedBufferHandler;

    // The tap's thread (one start at a time): where the last buffer ended on the timeline, and
    // when on the graph's clock (monotonic ns); a start begins a new tap, counted from 0.
    std::atomic<bool> m_resuming{false};
    int64_t m_timelineOffset = 0;
    std::optional<int64_t> m_lastEndFrame;
    int64_t m_lastEndNs = 0;
};

} // namespace corvella
