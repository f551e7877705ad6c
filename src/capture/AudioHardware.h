#pragma once

// The audio hardware layer as the capture code sees it: objects with properties, property
// listeners, process taps, private aggregate devices and I/O procedures. Implementations:
// PipeWireAudioHardware (the real one) and SimulatedAudioHardware (tests).
//
// Every operation returns a status (0 = success) and may be called from any thread, unless it
// says otherwise. Callbacks run on the SerialQueue handed in, never on the caller's thread.

#include "audio/AudioBufferList.h"
#include "audio/StreamDescription.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVariantMap>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace corvella {

class SerialQueue;

using AudioObjectID = uint32_t;
using OSStatus = int32_t;

inline constexpr AudioObjectID kAudioObjectUnknown = 0;
inline constexpr AudioObjectID kAudioObjectSystemObject = 1;
inline constexpr uint32_t kAudioObjectPropertyElementMain = 0;

// Scopes.
inline constexpr uint32_t kAudioObjectPropertyScopeGlobal = fourCharCode("glob");
inline constexpr uint32_t kAudioObjectPropertyScopeInput = fourCharCode("inpt");

// Selectors.
inline constexpr uint32_t kAudioHardwarePropertyDevices = fourCharCode("dev#");
inline constexpr uint32_t kAudioDevicePropertyStreams = fourCharCode("stm#");
inline constexpr uint32_t kAudioDevicePropertyDeviceUID = fourCharCode("uid ");
inline constexpr uint32_t kAudioObjectPropertyName = fourCharCode("lnam");
inline constexpr uint32_t kAudioHardwarePropertyProcessObjectList = fourCharCode("prs#");
inline constexpr uint32_t kAudioProcessPropertyPID = fourCharCode("ppid");
inline constexpr uint32_t kAudioProcessPropertyIsRunningOutput = fourCharCode("piro");
inline constexpr uint32_t kAudioHardwarePropertyTranslatePIDToProcessObject = fourCharCode("id2p");
inline constexpr uint32_t kAudioHardwarePropertyDefaultOutputDevice = fourCharCode("dOut");
inline constexpr uint32_t kAudioTapPropertyFormat = fourCharCode("tfmt");
inline constexpr uint32_t kAudioDevicePropertyNominalSampleRate = fourCharCode("nsrt");
inline constexpr uint32_t kAudioTapPropertyDescription = fourCharCode("tdsc");
// 1 while a device can run; 0 once it has stopped for good (its listeners are told).
inline constexpr uint32_t kAudioDevicePropertyDeviceIsAlive = fourCharCode("livn");
// On the system object: 0 while the audio service is away, otherwise a number (UInt32) that
// changes each time it comes back; listeners are told of each change. Taps and their aggregate
// devices outlive an absence and deliver again once the service is back; devices come back as
// new objects.
inline constexpr uint32_t kAudioHardwarePropertyServiceRunning = fourCharCode("srun");

// Statuses.
inline constexpr OSStatus kAudioHardwareNoError = 0;
inline constexpr OSStatus kAudioHardwareBadPropertySizeError = OSStatus(fourCharCode("!siz"));
inline constexpr OSStatus kAudioHardwareBadObjectError = OSStatus(fourCharCode("!obj"));
inline constexpr OSStatus kAudioHardwareBadDeviceError = OSStatus(fourCharCode("!dev"));
inline constexpr OSStatus kAudioHardwareUnsupportedOperationError = OSStatus(fourCharCode("unop"));
inline constexpr OSStatus kAudioHardwareUnknownPropertyError = OSStatus(fourCharCode("who?"));
inline constexpr OSStatus kAudioHardwareIllegalOperationError = OSStatus(fourCharCode("nope"));
inline constexpr OSStatus kAudioHardwareNotRunningError = OSStatus(fourCharCode("stop"));
inline constexpr OSStatus kAudioHardwareUnspecifiedError = OSStatus(fourCharCode("what"));
inline constexpr OSStatus kAudioUnitErrUninitialized = -10867;

struct AudioObjectPropertyAddress {
    uint32_t selector = 0;
    uint32_t scope = kAudioObjectPropertyScopeGlobal;
    uint32_t element = kAudioObjectPropertyElementMain;

    bool operator==(const AudioObjectPropertyAddress &) const = default;
};

// What a process tap takes in and how it treats what it takes.
struct TapDescription {
    enum class Kind {
        // A stereo mix of the listed processes only.
        stereoMixdownOfProcesses,
        // A stereo mix of everything the machine plays except the listed processes.
        stereoGlobalTapExcludingProcesses,
    };
    enum class MuteBehavior : int32_t {
        unmuted = 0,
        muted = 1,
        mutedWhenTapped = 2,
    };

    Kind kind = Kind::stereoMixdownOfProcesses;
    // Audio process object ids: the members of a mixdown, the exclusions of a global tap.
    std::vector<AudioObjectID> processes;
    // Applications named by bundle identifier (desktop-file id), members or exclusions as above.
    // Only honoured when the hardware answers supportsBundleIDTaps().
    QStringList bundleIDs;
    QUuid uuid = QUuid::createUuid();
    QString name;
    bool isPrivate = false;
    MuteBehavior muteBehavior = MuteBehavior::unmuted;

    static TapDescription stereoMixdown(std::vector<AudioObjectID> processes)
    {
        TapDescription d;
        d.kind = Kind::stereoMixdownOfProcesses;
        d.processes = std::move(processes);
        return d;
    }
    static TapDescription stereoGlobalTapExcluding(std::vector<AudioObjectID> processes)
    {
        TapDescription d;
        d.kind = Kind::stereoGlobalTapExcludingProcesses;
        d.processes = std::move(processes);
        return d;
    }

    bool operator==(const TapDescription &) const = default;
};

// The private aggregate device built around a tap. `toDictionary()` is the description with
// the hardware layer's own keys: "name", "uid", "master", "private", "stacked", "tapautostart",
// "subdevices" (list of {"uid"}) and "taps" (list of {"drift", "uid"}).
struct AggregateDeviceDescription {
    struct SubDevice {
        QString uid;
        bool operator==(const SubDevice &) const = default;
    };
    struct SubTap {
        QString uid;
        bool driftCompensation = false;
        bool operator==(const SubTap &) const = default;
    };

    QString name;
    QString uid;
    QString mainSubDeviceUID;
    bool isPrivate = false;
    bool isStacked = false;
    bool tapAutoStart = false;
    std::vector<SubDevice> subDevices;
    std::vector<SubTap> taps;

    QVariantMap toDictionary() const
    {
        QVariantList subdevices;
        for (const auto &s : this->subDevices)
            subdevices.append(QVariantMap{{"uid", s.uid}});
        QVariantList tapList;
        for (const auto &t : taps)
            tapList.append(QVariantMap{{"drift", t.driftCompensation}, {"uid", t.uid}});
        return QVariantMap{{"name", name},
                           {"uid", uid},
                           {"master", mainSubDeviceUID},
                           {"private", isPrivate},
                           {"stacked", isStacked},
                           {"tapautostart", tapAutoStart},
                           {"subdevices", subdevices},
                           {"taps", tapList}};
    }

    bool operator==(const AggregateDeviceDescription &) const = default;
};

struct AudioTimeStamp {
    double sampleTime = 0;
    uint64_t hostTime = 0;
    // Of the frames the sample time moved on past since the previous cycle, those during which a
    // tap had nothing to capture (no stream of what it records existed): not lost audio.
    uint64_t absentFrames = 0;
};

// One I/O cycle: (now, input buffers, input time, output buffers, output time). The buffers are
// lent for the duration of the call only. Runs one call at a time, on the queue given to
// createIOProc or on a delivery thread of the device's own (see createIOProc).
using IOProcCallback = std::function<void(const AudioTimeStamp &now, const AudioBufferList &input,
                                          const AudioTimeStamp &inputTime, AudioBufferList &output,
                                          const AudioTimeStamp &outputTime)>;
using IOProcID = uint64_t;

// Runs on the queue given when it was added, after the property changed.
using PropertyListener = std::function<void()>;
// Identifies one added listener; removing it needs the same object, address and queue.
using PropertyListenerRegistration = uint64_t;

class AudioHardware {
public:
    virtual ~AudioHardware() = default;

    // AudioObjectGetPropertyDataSize. Any thread.
    virtual OSStatus getPropertyDataSize(AudioObjectID object,
                                         const AudioObjectPropertyAddress &address,
                                         uint32_t qualifierSize, const void *qualifier,
                                         uint32_t &outDataSize) = 0;

    // AudioObjectGetPropertyData for plain values (ids, flags, numbers, stream descriptions):
    // `ioDataSize` holds the buffer's size on entry and the bytes written on return. Any thread.
    virtual OSStatus getPropertyData(AudioObjectID object,
                                     const AudioObjectPropertyAddress &address,
                                     uint32_t qualifierSize, const void *qualifier,
                                     uint32_t &ioDataSize, void *outData) = 0;

    // AudioObjectGetPropertyData for string-valued properties (the 8-byte string reference
    // slot): status 0 with no value is a successful read that produced no string. Any thread.
    virtual OSStatus getStringPropertyData(AudioObjectID object,
                                           const AudioObjectPropertyAddress &address,
                                           std::optional<QString> &outString) = 0;

    // AudioObjectSetPropertyData of "tdsc": replaces a running tap's membership. Any thread.
    virtual OSStatus setPropertyData(AudioObjectID tap, const AudioObjectPropertyAddress &address,
                                     const TapDescription &description) = 0;

    // AudioObjectAddPropertyListenerBlock / ...RemovePropertyListenerBlock. The listener runs
    // on `queue` after each change until it is removed; it is never called after
    // removePropertyListener has returned. Any thread.
    virtual OSStatus addPropertyListener(AudioObjectID object,
                                         const AudioObjectPropertyAddress &address,
                                         std::shared_ptr<SerialQueue> queue,
                                         PropertyListener listener,
                                         PropertyListenerRegistration &outRegistration) = 0;
    virtual OSStatus removePropertyListener(AudioObjectID object,
                                            const AudioObjectPropertyAddress &address,
                                            const std::shared_ptr<SerialQueue> &queue,
                                            PropertyListenerRegistration registration) = 0;

    // AudioHardwareCreateProcessTap / ...DestroyProcessTap. Creation fails while recording
    // other applications is not permitted. Any thread.
    virtual OSStatus createProcessTap(const TapDescription &description,
                                      AudioObjectID &outTapID) = 0;
    virtual OSStatus destroyProcessTap(AudioObjectID tap) = 0;

    // AudioHardwareCreateAggregateDevice / ...DestroyAggregateDevice. Any thread.
    virtual OSStatus createAggregateDevice(const AggregateDeviceDescription &description,
                                           AudioObjectID &outDeviceID) = 0;
    virtual OSStatus destroyAggregateDevice(AudioObjectID device) = 0;

    // AudioDeviceCreateIOProcIDWithBlock: `callback` runs once per I/O cycle while the device
    // runs with this procedure, on `queue`, or where a backend hands its cycles on from a
    // real-time thread, on a thread of the device's own woken by it (so that a cycle does not
    // wait behind the queue's other jobs and threads). Never on the real-time thread itself.
    // Any thread.
    virtual OSStatus createIOProc(AudioObjectID device, std::shared_ptr<SerialQueue> queue,
                                  IOProcCallback callback, IOProcID &outProcID) = 0;
    // AudioDeviceStart / AudioDeviceStop / AudioDeviceDestroyIOProcID. After deviceStop or
    // destroyIOProc has returned, the procedure's callback is not called again. Any thread.
    virtual OSStatus deviceStart(AudioObjectID device, IOProcID proc) = 0;
    virtual OSStatus deviceStop(AudioObjectID device, IOProcID proc) = 0;
    virtual OSStatus destroyIOProc(AudioObjectID device, IOProcID proc) = 0;

    // Whether tap descriptions may name applications by bundle identifier (the platform's
    // "version 26 or later" capability). Any thread.
    virtual bool supportsBundleIDTaps() const = 0;
};

// The process-wide hardware: the application installs the real one at start-up, tests install
// a simulated one. Before anything is installed it is a hardware that has nothing and fails
// every operation that needs an object. Any thread.
// How an implementation answers a property read: copies as much of the value as fits the
// caller's buffer and reports the value's size as it is now (more than the buffer when a list
// grew since the size was asked for).
inline OSStatus copyPropertyValue(const QByteArray &value, uint32_t &ioDataSize, void *outData)
{
    const uint32_t copied = std::min<uint32_t>(ioDataSize, uint32_t(value.size()));
    if (outData && copied > 0)
        std::memcpy(outData, value.constData(), copied);
    ioDataSize = uint32_t(value.size());
    return kAudioHardwareNoError;
}

std::shared_ptr<AudioHardware> defaultAudioHardware();
void setDefaultAudioHardware(std::shared_ptr<AudioHardware> hardware);

} // namespace corvella
