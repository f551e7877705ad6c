#pragma once

#include "capture/AudioHardware.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace corvella {

// An in-memory audio machine that tests script: audio processes, devices with streams, the
// default output, and the taps, aggregate devices, I/O procedures and listeners that the code
// under test creates. What is created exists until it is destroyed, so a test can check that
// nothing was left behind. Failures can be injected into any operation. Any thread.
class SimulatedAudioHardware final : public AudioHardware {
public:
    enum class Operation {
        getPropertyDataSize,
        getPropertyData,
        getStringPropertyData,
        setPropertyData,
        addPropertyListener,
        removePropertyListener,
        createProcessTap,
        destroyProcessTap,
        createAggregateDevice,
        destroyAggregateDevice,
        createIOProc,
        deviceStart,
        deviceStop,
        destroyIOProc,
    };

    struct DeviceDescription {
        QString uid;
        std::optional<QString> name; // absent: the name cannot be read
        int inputStreams = 0;
        int outputStreams = 0;
        double nominalSampleRate = 48000;
    };

    struct Tap {
        AudioObjectID id = 0;
        TapDescription description;
        StreamDescription format;
        int descriptionWrites = 0;
    };

    struct AggregateDevice {
        AudioObjectID id = 0;
        AggregateDeviceDescription description;
    };

    // Interleaved 32-bit float stereo at 48000 Hz: what a tap delivers unless told otherwise.
    static StreamDescription floatFormat(double rate, uint32_t channels, bool interleaved);
    static StreamDescription int16Format(double rate, uint32_t channels, bool interleaved);

    SimulatedAudioHardware();
    ~SimulatedAudioHardware() override;

    // Scripting the machine.
    AudioObjectID addProcess(int32_t pid, bool runningOutput = false);
    void removeProcess(AudioObjectID process);
    void setProcessRunningOutput(AudioObjectID process, bool running);
    AudioObjectID addDevice(const DeviceDescription &description);
    void setDefaultOutputDevice(AudioObjectID device);
    void setSupportsBundleIDTaps(bool supported);
    // The format of taps created from now on.
    void setTapFormat(const StreamDescription &format);
    // The nominal rate of aggregate devices created from now on; absent: their main device's.
    void setAggregateSampleRate(std::optional<double> rate);
    // Array reads of this property return `delta` more (or fewer) ids than its size query said.
    void setListSizeChangeOnRead(AudioObjectID object, uint32_t selector, int delta);
    // This property answers with exactly these bytes (sizes the hardware would never give);
    // object 0 stands for every object, including those created later.
    void overrideProperty(AudioObjectID object, uint32_t selector, QByteArray bytes);
    // This string property reads successfully but gives no string.
    void overrideStringAsMissing(AudioObjectID object, uint32_t selector);
    // The operation fails with `status` when it names this selector (0: any) and this object
    // (0: any). Property-less operations match on the object alone.
    void injectFailure(Operation operation, OSStatus status, uint32_t selector = 0,
                       AudioObjectID object = 0);
    void clearFailures();

    // The aggregate device stops for good (its service ended it): it reads as not alive and its
    // listeners are told; it exists until destroyed.
    void endAggregateDevice(AudioObjectID device);

    // Runs one I/O cycle of `device` with the given input on the queue of every started
    // procedure of that device, and returns when they have run. The generator gives the sample
    // of a frame and channel in -1…1. Returns how many procedures ran.
    int deliverCycle(AudioObjectID device, const StreamDescription &format, uint32_t frames,
                     const std::function<float(uint32_t frame, uint32_t channel)> &sample);
    // The same in the format of the device's tap.
    int deliverCycle(AudioObjectID device, uint32_t frames,
                     const std::function<float(uint32_t frame, uint32_t channel)> &sample);

    // The device loses `frames` frames: its next cycle's time jumps by them, as a backend
    // reports cycles it had to drop. Cycles otherwise follow one another without a gap. `away`:
    // the jump is a time with nothing to capture (a tapped application that had quit), and
    // the next cycle says so.
    void skipFrames(AudioObjectID device, uint32_t frames, bool away = false);

    // Inspecting what exists.
    std::vector<Tap> taps() const;
    std::vector<AggregateDevice> aggregateDevices() const;
    int ioProcCount() const;
    int runningIOProcCount() const;
    int listenerCount() const;
    std::vector<AudioObjectID> processObjects() const;
    int callCount(Operation operation) const;

    // The interface.
    OSStatus getPropertyDataSize(AudioObjectID object, const AudioObjectPropertyAddress &address,
                                 uint32_t qualifierSize, const void *qualifier,
                                 uint32_t &outDataSize) override;
    OSStatus getPropertyData(AudioObjectID object, const AudioObjectPropertyAddress &address,
                             uint32_t qualifierSize, const void *qualifier, uint32_t &ioDataSize,
                             void *outData) override;
    OSStatus getStringPropertyData(AudioObjectID object, const AudioObjectPropertyAddress &address,
                                   std::optional<QString> &outString) override;
    OSStatus setPropertyData(AudioObjectID tap, const AudioObjectPropertyAddress &address,
                             const TapDescription &description) override;
    OSStatus addPropertyListener(AudioObjectID object, const AudioObjectPropertyAddress &address,
                                 std::shared_ptr<SerialQueue> queue, PropertyListener listener,
                                 PropertyListenerRegistration &outRegistration) override;
    OSStatus removePropertyListener(AudioObjectID object, const AudioObjectPropertyAddress &address,
                                    const std::shared_ptr<SerialQueue> &queue,
                                    PropertyListenerRegistration registration) override;
    OSStatus createProcessTap(const TapDescription &description, AudioObjectID &outTapID) override;
    OSStatus destroyProcessTap(AudioObjectID tap) override;
    OSStatus createAggregateDevice(const AggregateDeviceDescription &description,
                                   AudioObjectID &outDeviceID) override;
    OSStatus destroyAggregateDevice(AudioObjectID device) override;
    OSStatus createIOProc(AudioObjectID device, std::shared_ptr<SerialQueue> queue,
                          IOProcCallback callback, IOProcID &outProcID) override;
    OSStatus deviceStart(AudioObjectID device, IOProcID proc) override;
    OSStatus deviceStop(AudioObjectID device, IOProcID proc) override;
    OSStatus destroyIOProc(AudioObjectID device, IOProcID proc) override;
    bool supportsBundleIDTaps() const override;

private:
    struct Process {
        int32_t pid = 0;
        bool runningOutput = false;
    };
    struct Device {
        DeviceDescription description;
        std::vector<AudioObjectID> inputStreams;
        std::vector<AudioObjectID> outputStreams;
    };
    struct AggregateState {
        AggregateDeviceDescription description;
        double sampleRate = 0;
        bool alive = true;
    };
    struct IOProc {
        AudioObjectID device = 0;
        std::shared_ptr<SerialQueue> queue;
        std::shared_ptr<IOProcCallback> callback;
        bool running = false;
    };
    struct Listener {
        AudioObjectID object = 0;
        AudioObjectPropertyAddress address;
        std::shared_ptr<SerialQueue> queue;
        std::shared_ptr<PropertyListener> callback;
    };
    struct Failure {
        Operation operation;
        OSStatus status;
        uint32_t selector;
        AudioObjectID object;
    };

    // Called with m_lock held.
    std::optional<OSStatus> injected(Operation operation, uint32_t selector, AudioObjectID object);
    std::optional<QByteArray> propertyBytes(AudioObjectID object,
                                            const AudioObjectPropertyAddress &address,
                                            uint32_t qualifierSize, const void *qualifier,
                                            OSStatus &status) const;
    std::vector<std::pair<PropertyListenerRegistration, Listener>>
    listenersFor(AudioObjectID object, uint32_t selector) const;
    AudioObjectID nextID();

    void notify(const std::vector<std::pair<PropertyListenerRegistration, Listener>> &listeners);
    bool isRegistered(PropertyListenerRegistration registration) const;

    mutable std::mutex m_lock;
    AudioObjectID m_nextID = 100;
    uint64_t m_nextHandle = 1;
    std::map<AudioObjectID, Process> m_processes; // in creation order, as the list is read
    std::vector<AudioObjectID> m_processOrder;
    std::map<AudioObjectID, Device> m_devices;
    std::vector<AudioObjectID> m_deviceOrder;
    AudioObjectID m_defaultOutput = 0;
    bool m_supportsBundleIDTaps = true;
    StreamDescription m_tapFormat;
    std::optional<double> m_aggregateRate;
    std::map<AudioObjectID, Tap> m_taps;
    std::map<AudioObjectID, AggregateState> m_aggregates;
    std::map<IOProcID, IOProc> m_ioProcs;
    std::map<PropertyListenerRegistration, Listener> m_listeners;
    std::map<std::pair<AudioObjectID, uint32_t>, int> m_sizeChanges;
    std::map<std::pair<AudioObjectID, uint32_t>, QByteArray> m_overrides;
    std::map<std::pair<AudioObjectID, uint32_t>, bool> m_missingStrings;
    std::vector<Failure> m_failures;
    std::map<Operation, int> m_calls;
    std::map<AudioObjectID, int64_t> m_sampleTimes;
    std::map<AudioObjectID, uint64_t> m_absentFrames; // away before the next cycle
};

} // namespace corvella
