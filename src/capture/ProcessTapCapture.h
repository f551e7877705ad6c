#pragma once

#include "audio/AudioFormat.h"
#include "audio/PcmBuffer.h"
#include "capture/AudioHardware.h"
#include "capture/TapTarget.h"
#include "capture/Workspace.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace corvella {

class SerialQueue;

// Where captured audio goes: one newly made buffer per call, which the receiver may keep.
using PcmBufferHandler = std::function<void(std::shared_ptr<PcmBuffer>)>;

// Records what the machine plays, all of it except this application or one application with its
// auxiliary processes, through a process tap on a private aggregate device. Every I/O cycle is
// converted to non-interleaved 32-bit float and handed to the buffer handler on the device's
// delivery thread (or the capture's own ".tap-io" queue where the hardware has none). While an
// application is recorded the tap follows its audio processes as they come and go. Make it with
// `create`: the callbacks it registers hold it weakly.
class ProcessTapCapture : public std::enable_shared_from_this<ProcessTapCapture> {
public:
    static std::shared_ptr<ProcessTapCapture> create(TapTarget target, bool muteTappedAudio,
                                                     std::shared_ptr<AudioHardware> hardware,
                                                     std::shared_ptr<Workspace> workspace);

    ProcessTapCapture(TapTarget target, bool muteTappedAudio,
                      std::shared_ptr<AudioHardware> hardware,
                      std::shared_ptr<Workspace> workspace);
    ~ProcessTapCapture();
    ProcessTapCapture(const ProcessTapCapture &) = delete;
    ProcessTapCapture &operator=(const ProcessTapCapture &) = delete;

    // Starts capturing; does nothing when already started. Throws CoreAudioError or
    // ProcessTapError, having released whatever it had created. Engine control queue.
    void start();
    // Releases everything start created, in reverse order; safe when not started. Engine
    // control queue (or the capture's own queue, when the last owner lets go there).
    void stop();

    // Any thread.
    PcmBufferHandler bufferHandler() const;
    void setBufferHandler(PcmBufferHandler handler);
    // Called once, on the capture's queue, when the device stops for good under a started
    // capture (the audio service ended the tap's stream): nothing more will be delivered.
    void setFailureHandler(std::function<void()> handler);

    const TapTarget &target() const { return m_target; }
    bool muteTappedAudio() const { return m_muteTappedAudio; }
    // Any thread.
    bool isStarted() const { return m_started.load(); }
    AudioObjectID tapID() const { return m_tapID.load(); }
    AudioObjectID aggregateID() const { return m_aggregateID.load(); }
    bool hasIOProc() const;
    std::vector<AudioObjectID> currentMemberObjects() const;
    bool hasProcessListListener() const;
    std::optional<AudioFormat> format() const;
    std::optional<AudioFormat> tapFormat() const;
    const std::shared_ptr<SerialQueue> &queue() const { return m_queue; }
    const std::shared_ptr<SerialQueue> &lookupQueue() const { return m_lookupQueue; }

    // The delivery format (standard, at the device rate) and the tap's own format at that rate;
    // absent when either cannot be made. A device rate of 0 keeps the tap's rate.
    static std::optional<std::pair<AudioFormat, AudioFormat>>
    makeFormats(double deviceRate, const AudioFormat &tapFormat);

    // A new non-interleaved buffer in `format` with the source's frames; nullptr unless the
    // channel counts and rates match, `format` is non-interleaved and the source is float.
    static std::shared_ptr<PcmBuffer> convertTapBuffer(const PcmBuffer &source,
                                                       const AudioFormat &format);

    // The audio process objects of the application with main process `pid`: its own and those
    // of the processes it is responsible for, grouped by process in order of appearance.
    static std::vector<AudioObjectID> processObjectIDs(AudioHardware &hardware,
                                                       const Workspace &workspace, int32_t pid);

private:
    TapDescription chooseDescription(std::vector<AudioObjectID> &members);
    void startAfterTapCreated(const TapDescription &description);
    void registerProcessListListener(int32_t pid);
    void registerDeviceLifeListener(AudioObjectID device);
    void deviceLifeChanged(AudioObjectID device);
    void removeListeners();
    void rebindProcesses(int32_t pid);
    void applyMembers(std::vector<AudioObjectID> ids);
    void handleCycle(const AudioBufferList &input, const AudioTimeStamp &time);

    const TapTarget m_target;
    const bool m_muteTappedAudio;
    const std::shared_ptr<AudioHardware> m_hardware;
    const std::shared_ptr<Workspace> m_workspace;

    std::atomic<AudioObjectID> m_tapID{0};
    std::atomic<AudioObjectID> m_aggregateID{0};
    std::optional<IOProcID> m_ioProcID;
    std::atomic<bool> m_started{false};

    mutable std::mutex m_rebindLock;
    std::optional<TapDescription> m_tapDescription;
    std::vector<AudioObjectID> m_currentMemberObjects;
    std::optional<PropertyListenerRegistration> m_processListListener;
    std::optional<PropertyListenerRegistration> m_deviceLifeListener;
    bool m_failureReported = false;

    // The formats live under the handler's lock: the I/O callback reads all three at once.
    mutable std::mutex m_bufferHandlerLock;
    std::optional<AudioFormat> m_format;
    std::optional<AudioFormat> m_tapFormat;
    PcmBufferHandler m_storedBufferHandler;
    std::function<void()> m_failureHandler;

    const std::shared_ptr<SerialQueue> m_queue;
    // Where the members of a re-binding are looked up: the lookup reads the process table and
    // can take tens of milliseconds, which must not hold up the I/O callback on `m_queue`.
    const std::shared_ptr<SerialQueue> m_lookupQueue;
};

} // namespace corvella
