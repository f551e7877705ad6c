/*
 * Plays the part of the audio system with tables held in memory: processes, devices, taps,
 * aggregate devices, listeners and IO procs, read and changed through the same status-returning
 * calls as real hardware. Setup methods fill the tables, override answers or inject failures, and
 * the counters at the end tell what is left in them. Audio moves only when deliverCycle is called,
 * which needs a started IO proc and, unless a format is passed, an aggregate device whose first
 * tap still exists. One lock guards the tables; callbacks run on the queues their owners gave, and
 * no method waits for a queue while holding the lock.
 */
#include "platform/simulated/SimulatedAudioHardware.h"

#include "audio/AudioFormat.h"

#include "support/SerialQueue.h"

#include <QUuid>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace corvella {

namespace {

// Copies the value's memory as it is, so the type passed in decides the size the reader sees: a
// uint32_t gives 4 bytes, a double 8.
template <typename T> QByteArray bytesOf(const T &value)
{
    return QByteArray(reinterpret_cast<const char *>(&value), int(sizeof(T)));
}

// Needed beside the template, which would copy the vector object itself and not its elements. An
// empty list gives zero bytes, which still counts as a successful answer.
QByteArray bytesOf(const std::vector<AudioObjectID> &ids)
{
    return QByteArray(reinterpret_cast<const char *>(ids.data()),
                      int(ids.size() * sizeof(AudioObjectID)));
}

// The properties whose value is a list of object IDs; only these can be made to change size
// between the two reads (see getPropertyData).
bool isArraySelector(uint32_t selector)
{
    return selector == kAudioHardwarePropertyDevices || selector == kAudioDevicePropertyStreams ||
           selector == kAudioHardwarePropertyProcessObjectList;
}

} // namespace

StreamDescription SimulatedAudioHardware::floatFormat(double rate, uint32_t channels,
                                                      bool interleaved)
{
    return AudioFormat::make(CommonFormat::float32, rate, channels, interleaved)
        ->streamDescription();
}

StreamDescription SimulatedAudioHardware::int16Format(double rate, uint32_t channels,
                                                      bool interleaved)
{
    return AudioFormat::make(CommonFormat::int16, rate, channels, interleaved)->streamDescription();
}

// Taps are 48 kHz interleaved stereo float until setTapFormat says otherwise.
SimulatedAudioHardware::SimulatedAudioHardware() : m_tapFormat(floatFormat(48000, 2, true)) {}

SimulatedAudioHardware::~SimulatedAudioHardware() = default;

// Called with the lock held. Processes, devices, streams, taps and aggregates all draw from this
// one counter, so an ID belongs to one table at most, which the lookup chain in propertyBytes
// relies on.
AudioObjectID SimulatedAudioHardware::nextID()
{
    return m_nextID++;
}

AudioObjectID SimulatedAudioHardware::addProcess(int32_t pid, bool runningOutput)
{
    AudioObjectID id;
    {
        std::lock_guard guard(m_lock);
        id = nextID();
        m_processes[id] = Process{pid, runningOutput};
        // The order list is kept beside the table so that the process list and the pid lookup
        // follow the order of addition.
        m_processOrder.push_back(id);
        // Posted under the lock, so that a removal either comes first or finds the jobs queued.
        notify(listenersFor(kAudioObjectSystemObject, kAudioHardwarePropertyProcessObjectList));
    }
    return id;
}

// Listeners are told even when the ID was unknown and nothing changed.
void SimulatedAudioHardware::removeProcess(AudioObjectID process)
{
    {
        std::lock_guard guard(m_lock);
        m_processes.erase(process);
        std::erase(m_processOrder, process);
        notify(listenersFor(kAudioObjectSystemObject, kAudioHardwarePropertyProcessObjectList));
    }
}

// Changes the answer to later reads only: no listener is told, and an unknown ID is ignored.
void SimulatedAudioHardware::setProcessRunningOutput(AudioObjectID process, bool running)
{
    std::lock_guard guard(m_lock);
    if (auto it = m_processes.find(process); it != m_processes.end())
        it->second.runningOutput = running;
}

// Neither tells listeners nor makes the device the default output; that takes
// setDefaultOutputDevice.
AudioObjectID SimulatedAudioHardware::addDevice(const DeviceDescription &description)
{
    std::lock_guard guard(m_lock);
    const AudioObjectID id = nextID();
    Device device{description, {}, {}};
    // Streams take the IDs right after their device: if the device gets 10, with one input and two
    // outputs, the input is 11 and the outputs are 12 and 13.
    for (int i = 0; i < description.inputStreams; ++i)
        device.inputStreams.push_back(nextID());
    for (int i = 0; i < description.outputStreams; ++i)
        device.outputStreams.push_back(nextID());
    m_devices[id] = std::move(device);
    m_deviceOrder.push_back(id);
    return id;
}

// The ID is stored unchecked, so it may name a device that does not exist.
void SimulatedAudioHardware::setDefaultOutputDevice(AudioObjectID device)
{
    std::lock_guard guard(m_lock);
    m_defaultOutput = device;
}

void SimulatedAudioHardware::setSupportsBundleIDTaps(bool supported)
{
    std::lock_guard guard(m_lock);
    m_supportsBundleIDTaps = supported;
}

// Each tap copies the format when it is created, so this reaches only taps made afterwards.
void SimulatedAudioHardware::setTapFormat(const StreamDescription &format)
{
    std::lock_guard guard(m_lock);
    m_tapFormat = format;
}

// Counts for aggregates created from now on; nullopt goes back to taking the main device's rate.
void SimulatedAudioHardware::setAggregateSampleRate(std::optional<double> rate)
{
    std::lock_guard guard(m_lock);
    m_aggregateRate = rate;
}

// Mimics a list that changes between asking for its size and reading it. The delta counts entries,
// not bytes, and stays in force for every later read of that object and selector.
void SimulatedAudioHardware::setListSizeChangeOnRead(AudioObjectID object, uint32_t selector,
                                                     int delta)
{
    std::lock_guard guard(m_lock);
    m_sizeChanges[{object, selector}] = delta;
}

// An object of 0 covers every object that has no override of its own for the selector. The bytes
// go out as given, whatever size the property normally has.
void SimulatedAudioHardware::overrideProperty(AudioObjectID object, uint32_t selector,
                                              QByteArray bytes)
{
    std::lock_guard guard(m_lock);
    m_overrides[{object, selector}] = std::move(bytes);
}

// Makes the string read succeed without a value, a case apart from a read that fails.
void SimulatedAudioHardware::overrideStringAsMissing(AudioObjectID object, uint32_t selector)
{
    std::lock_guard guard(m_lock);
    m_missingStrings[{object, selector}] = true;
}

// The failure stays until clearFailures and hits every matching call. A selector or object of 0
// matches any; where two entries match, the one injected first decides.
void SimulatedAudioHardware::injectFailure(Operation operation, OSStatus status, uint32_t selector,
                                           AudioObjectID object)
{
    std::lock_guard guard(m_lock);
    m_failures.push_back(Failure{operation, status, selector, object});
}

// Tells listeners only on the change from alive to dead, so a second call does nothing. The device
// stays in the table with its IO procs until it is destroyed.
void SimulatedAudioHardware::endAggregateDevice(AudioObjectID device)
{
    std::lock_guard guard(m_lock);
    auto it = m_aggregates.find(device);
    if (it == m_aggregates.end() || !it->second.alive)
        return;
    it->second.alive = false;
    notify(listenersFor(device, kAudioDevicePropertyDeviceIsAlive));
}

void SimulatedAudioHardware::clearFailures()
{
    std::lock_guard guard(m_lock);
    m_failures.clear();
}

// Called with the lock held, at the start of each hardware call. It counts the call before looking
// for a failure, so callCount includes the calls that were made to fail.
std::optional<OSStatus> SimulatedAudioHardware::injected(Operation operation, uint32_t selector,
                                                         AudioObjectID object)
{
    ++m_calls[operation];
    // Calls without a selector pass 0, so a failure injected for a particular selector never
    // matches them. The two create calls for taps and aggregates pass object 0 as well, and can be
    // failed only with an object of 0.
    for (const auto &f : m_failures) {
        if (f.operation == operation && (f.selector == 0 || f.selector == selector) &&
            (f.object == 0 || f.object == object))
            return f.status;
    }
    return std::nullopt;
}

// The one source for both the size and the data of a property, so the two agree unless a size
// change is set. Called with the lock held; returns nullopt exactly when it sets an error status.
std::optional<QByteArray> SimulatedAudioHardware::propertyBytes(
    AudioObjectID object, const AudioObjectPropertyAddress &address, uint32_t qualifierSize,
    const void *qualifier, OSStatus &status) const
{
    status = kAudioHardwareNoError;
    // Overrides come before any look at the tables, so they answer even for objects that don't
    // exist. The object's own override wins over the one for object 0.
    if (auto it = m_overrides.find({object, address.selector}); it != m_overrides.end())
        return it->second;
    if (auto it = m_overrides.find({0, address.selector}); it != m_overrides.end())
        return it->second;

    const uint32_t selector = address.selector;
    if (object == kAudioObjectSystemObject) {
        if (selector == kAudioHardwarePropertyDevices) {
            // Plain devices come first in the order they were added, then the aggregates.
            std::vector<AudioObjectID> ids = m_deviceOrder;
            for (const auto &[id, aggregate] : m_aggregates)
                ids.push_back(id);
            return bytesOf(ids);
        }
        if (selector == kAudioHardwarePropertyProcessObjectList)
            return bytesOf(m_processOrder);
        if (selector == kAudioHardwarePropertyDefaultOutputDevice)
            return bytesOf(m_defaultOutput);
        if (selector == kAudioHardwarePropertyTranslatePIDToProcessObject) {
            if (qualifierSize != sizeof(int32_t) || !qualifier) {
                status = kAudioHardwareBadPropertySizeError;
                return std::nullopt;
            }
            // Copied out because the caller's pointer need not be aligned for an int32_t.
            int32_t pid = 0;
            std::memcpy(&pid, qualifier, sizeof(pid));
            // A pid without a process is no error: the read succeeds and yields the unknown
            // object. When two processes share a pid, the one added first is found.
            AudioObjectID found = kAudioObjectUnknown;
            for (AudioObjectID id : m_processOrder) {
                if (m_processes.at(id).pid == pid) {
                    found = id;
                    break;
                }
            }
            return bytesOf(found);
        }
    } else if (auto p = m_processes.find(object); p != m_processes.end()) {
        if (selector == kAudioProcessPropertyPID)
            return bytesOf(p->second.pid);
        // Widened to 32 bits on purpose: a bare bool would go out as one byte, and a caller
        // reading a 32-bit flag would get the wrong size.
        if (selector == kAudioProcessPropertyIsRunningOutput)
            return bytesOf(uint32_t(p->second.runningOutput ? 1 : 0));
    } else if (auto d = m_devices.find(object); d != m_devices.end()) {
        if (selector == kAudioDevicePropertyStreams) {
            // Only the input scope narrows the list; any other scope gets inputs and outputs
            // together, inputs first.
            if (address.scope == kAudioObjectPropertyScopeInput)
                return bytesOf(d->second.inputStreams);
            std::vector<AudioObjectID> all = d->second.inputStreams;
            all.insert(all.end(), d->second.outputStreams.begin(), d->second.outputStreams.end());
            return bytesOf(all);
        }
        if (selector == kAudioDevicePropertyNominalSampleRate)
            return bytesOf(d->second.description.nominalSampleRate);
    } else if (auto a = m_aggregates.find(object); a != m_aggregates.end()) {
        // An aggregate reports a single stream whose ID is made up from its own: aggregate 12 has
        // stream 1000012. That ID is entered in no table.
        if (selector == kAudioDevicePropertyStreams)
            return bytesOf(std::vector<AudioObjectID>{object + 1000000});
        if (selector == kAudioDevicePropertyNominalSampleRate)
            return bytesOf(a->second.sampleRate);
        if (selector == kAudioDevicePropertyDeviceIsAlive)
            return bytesOf(uint32_t(a->second.alive ? 1 : 0));
    } else if (auto t = m_taps.find(object); t != m_taps.end()) {
        if (selector == kAudioTapPropertyFormat)
            return bytesOf(t->second.format);
    } else {
        status = kAudioHardwareBadObjectError;
        return std::nullopt;
    }
    // Reached when the object exists but does not have the property; an unknown object has already
    // returned the bad object error above.
    status = kAudioHardwareUnknownPropertyError;
    return std::nullopt;
}

// Reports the size before any change set by setListSizeChangeOnRead, so a caller that sizes its
// buffer from this meets a different list in getPropertyData. On failure outDataSize is left
// alone.
OSStatus SimulatedAudioHardware::getPropertyDataSize(AudioObjectID object,
                                                     const AudioObjectPropertyAddress &address,
                                                     uint32_t qualifierSize, const void *qualifier,
                                                     uint32_t &outDataSize)
{
    std::lock_guard guard(m_lock);
    if (auto status = injected(Operation::getPropertyDataSize, address.selector, object))
        return *status;
    OSStatus status;
    auto bytes = propertyBytes(object, address, qualifierSize, qualifier, status);
    if (!bytes)
        return status;
    outDataSize = uint32_t(bytes->size());
    return kAudioHardwareNoError;
}

OSStatus SimulatedAudioHardware::getPropertyData(AudioObjectID object,
                                                 const AudioObjectPropertyAddress &address,
                                                 uint32_t qualifierSize, const void *qualifier,
                                                 uint32_t &ioDataSize, void *outData)
{
    std::lock_guard guard(m_lock);
    if (auto status = injected(Operation::getPropertyData, address.selector, object))
        return *status;
    OSStatus status;
    auto bytes = propertyBytes(object, address, qualifierSize, qualifier, status);
    if (!bytes)
        return status;
    // An overridden property goes out exactly as given, so the size change applies only to lists
    // built from the tables.
    if (isArraySelector(address.selector) && !m_overrides.contains({object, address.selector}) &&
        !m_overrides.contains({0, address.selector})) {
        if (auto it = m_sizeChanges.find({object, address.selector}); it != m_sizeChanges.end()) {
            // With three IDs (12 bytes), a delta of 2 appends the made-up IDs 90000 and 90001 for
            // 20 bytes, and a delta of -1 leaves 8. A delta of -5 would go below zero and is held
            // at an empty list.
            const int delta = it->second;
            if (delta > 0) {
                for (int i = 0; i < delta; ++i)
                    bytes->append(bytesOf(AudioObjectID(90000 + i)));
            } else {
                const int keep = std::max<int>(0, int(bytes->size()) + delta * 4);
                bytes->truncate(keep);
            }
        }
    }
    return copyPropertyValue(*bytes, ioDataSize, outData);
}

// Strings have a path of their own: overrideProperty has no effect here, only
// overrideStringAsMissing does.
OSStatus SimulatedAudioHardware::getStringPropertyData(AudioObjectID object,
                                                       const AudioObjectPropertyAddress &address,
                                                       std::optional<QString> &outString)
{
    std::lock_guard guard(m_lock);
    if (auto status = injected(Operation::getStringPropertyData, address.selector, object))
        return *status;
    // Cleared before the lookup, so a caller never takes a string left from an earlier call for an
    // answer. An injected failure returns before this and leaves it as it was.
    outString.reset();
    if (m_missingStrings.contains({object, address.selector}))
        return kAudioHardwareNoError;
    const uint32_t selector = address.selector;
    if (auto d = m_devices.find(object); d != m_devices.end()) {
        if (selector == kAudioDevicePropertyDeviceUID) {
            outString = d->second.description.uid;
            return kAudioHardwareNoError;
        }
        if (selector == kAudioObjectPropertyName) {
            // A device described without a name fails the read, unlike a string marked missing,
            // which succeeds with none.
            if (!d->second.description.name)
                return kAudioHardwareUnknownPropertyError;
            outString = *d->second.description.name;
            return kAudioHardwareNoError;
        }
        return kAudioHardwareUnknownPropertyError;
    }
    if (auto a = m_aggregates.find(object); a != m_aggregates.end()) {
        if (selector == kAudioDevicePropertyDeviceUID) {
            outString = a->second.description.uid;
            return kAudioHardwareNoError;
        }
        if (selector == kAudioObjectPropertyName) {
            outString = a->second.description.name;
            return kAudioHardwareNoError;
        }
        return kAudioHardwareUnknownPropertyError;
    }
    if (auto t = m_taps.find(object); t != m_taps.end()) {
        if (selector == kAudioObjectPropertyName) {
            outString = t->second.description.name;
            return kAudioHardwareNoError;
        }
        return kAudioHardwareUnknownPropertyError;
    }
    // Processes end up here too, since they have no strings to give.
    return kAudioHardwareBadObjectError;
}

// The only property that can be written is a tap's description. The new one replaces the old one
// whole, while the format fixed at creation stays.
OSStatus SimulatedAudioHardware::setPropertyData(AudioObjectID tap,
                                                 const AudioObjectPropertyAddress &address,
                                                 const TapDescription &description)
{
    std::lock_guard guard(m_lock);
    if (auto status = injected(Operation::setPropertyData, address.selector, tap))
        return *status;
    auto it = m_taps.find(tap);
    if (it == m_taps.end())
        return kAudioHardwareBadObjectError;
    if (address.selector != kAudioTapPropertyDescription)
        return kAudioHardwareUnknownPropertyError;
    it->second.description = description;
    ++it->second.descriptionWrites;
    return kAudioHardwareNoError;
}

// Matches object and selector and ignores the scope. The copies hold strong references to the
// callbacks, so they must be gone before the lock is released, as they are when the result is
// passed straight to notify.
std::vector<std::pair<PropertyListenerRegistration, SimulatedAudioHardware::Listener>>
SimulatedAudioHardware::listenersFor(AudioObjectID object, uint32_t selector) const
{
    std::vector<std::pair<PropertyListenerRegistration, Listener>> found;
    for (const auto &[registration, listener] : m_listeners) {
        if (listener.object == object && listener.address.selector == selector)
            found.emplace_back(registration, listener);
    }
    return found;
}

// Only posts jobs and never runs a callback itself, which is why it may be called under the lock:
// a listener that calls back into this class takes that lock on its own queue.
void SimulatedAudioHardware::notify(
    const std::vector<std::pair<PropertyListenerRegistration, Listener>> &listeners)
{
    for (const auto &[registration, listener] : listeners) {
        auto callback = listener.callback;
        std::weak_ptr<PropertyListener> weak = callback;
        // The job finds out whether the listener was removed in the meantime through the weak
        // pointer: removal drops the last strong reference and then drains the queue.
        listener.queue->async([weak] {
            if (auto alive = weak.lock())
                (*alive)();
        });
    }
}

// A rejected registration leaves outRegistration untouched. Besides the system object, the object
// must be in one of the tables at this moment; removing it later does not remove its listeners.
OSStatus SimulatedAudioHardware::addPropertyListener(AudioObjectID object,
                                                     const AudioObjectPropertyAddress &address,
                                                     std::shared_ptr<SerialQueue> queue,
                                                     PropertyListener listener,
                                                     PropertyListenerRegistration &outRegistration)
{
    std::lock_guard guard(m_lock);
    if (auto status = injected(Operation::addPropertyListener, address.selector, object))
        return *status;
    if (!queue || !listener)
        return kAudioHardwareIllegalOperationError;
    if (object != kAudioObjectSystemObject && !m_devices.contains(object) &&
        !m_processes.contains(object) && !m_taps.contains(object) && !m_aggregates.contains(object))
        return kAudioHardwareBadObjectError;
    // Listeners and IO procs share this counter, which is separate from the object IDs.
    const PropertyListenerRegistration registration = m_nextHandle++;
    m_listeners[registration] = Listener{object, address, std::move(queue),
                                         std::make_shared<PropertyListener>(std::move(listener))};
    outRegistration = registration;
    return kAudioHardwareNoError;
}

// Once this returns, the listener is neither running nor going to run, except when it is called on
// the listener's own queue, where waiting would block forever. An injected failure leaves the
// listener registered.
OSStatus SimulatedAudioHardware::removePropertyListener(AudioObjectID object,
                                                        const AudioObjectPropertyAddress &address,
                                                        const std::shared_ptr<SerialQueue> &queue,
                                                        PropertyListenerRegistration registration)
{
    // Taken out of the table under the lock but released after it, so that whatever the callback
    // captured is destroyed without the lock held.
    std::shared_ptr<PropertyListener> dropped;
    {
        std::lock_guard guard(m_lock);
        if (auto status = injected(Operation::removePropertyListener, address.selector, object))
            return *status;
        auto it = m_listeners.find(registration);
        // All four must match what was registered, the very same queue object included.
        if (it == m_listeners.end() || it->second.object != object ||
            it->second.address != address || it->second.queue != queue)
            return kAudioHardwareIllegalOperationError;
        dropped = std::move(it->second.callback);
        m_listeners.erase(it);
    }
    // Still alive after the reset means that a job has locked its weak pointer and is running. If
    // it has expired, jobs still queued will find nothing to call, and there is no need to wait.
    std::weak_ptr<PropertyListener> watch = dropped;
    dropped.reset();
    // A job already running holds the listener: wait until it has finished.
    if (queue && !queue->isCurrent() && !watch.expired())
        queue->sync([] {});
    return kAudioHardwareNoError;
}

// The tap keeps the format set at this moment, and its count of description writes starts at 0.
// The description is taken without checking the processes it lists.
OSStatus SimulatedAudioHardware::createProcessTap(const TapDescription &description,
                                                  AudioObjectID &outTapID)
{
    std::lock_guard guard(m_lock);
    if (auto status = injected(Operation::createProcessTap, 0, 0))
        return *status;
    const AudioObjectID id = nextID();
    m_taps[id] = Tap{id, description, m_tapFormat, 0};
    outTapID = id;
    return kAudioHardwareNoError;
}

// An aggregate that names the tap is not touched; deliverCycle without a format then finds no tap
// and returns 0.
OSStatus SimulatedAudioHardware::destroyProcessTap(AudioObjectID tap)
{
    std::lock_guard guard(m_lock);
    if (auto status = injected(Operation::destroyProcessTap, 0, tap))
        return *status;
    return m_taps.erase(tap) ? kAudioHardwareNoError : kAudioHardwareBadObjectError;
}

OSStatus
SimulatedAudioHardware::createAggregateDevice(const AggregateDeviceDescription &description,
                                              AudioObjectID &outDeviceID)
{
    std::lock_guard guard(m_lock);
    if (auto status = injected(Operation::createAggregateDevice, 0, 0))
        return *status;
    // The main device is looked up by UID among plain devices only, so an aggregate can't be built
    // on another aggregate.
    std::optional<double> mainRate;
    for (const auto &[id, device] : m_devices) {
        if (device.description.uid == description.mainSubDeviceUID)
            mainRate = device.description.nominalSampleRate;
    }
    if (!mainRate)
        return kAudioHardwareBadDeviceError;
    // Taps must be created before the aggregate that uses them. UIDs are compared as parsed UUIDs,
    // so the spelling, with or without braces, makes no difference.
    for (const auto &subTap : description.taps) {
        const bool exists = std::any_of(m_taps.begin(), m_taps.end(), [&](const auto &entry) {
            return entry.second.description.uuid == QUuid(subTap.uid);
        });
        if (!exists)
            return kAudioHardwareBadObjectError;
    }
    // The rate is settled here: with a main device at 44100 and no rate set it is 44100, with
    // setAggregateSampleRate(48000) it is 48000. Later changes don't reach this aggregate.
    const AudioObjectID id = nextID();
    m_aggregates[id] = AggregateState{description, m_aggregateRate.value_or(*mainRate)};
    outDeviceID = id;
    return kAudioHardwareNoError;
}

// IO procs and listeners on the device stay registered, so ioProcCount and listenerCount still
// show what a caller forgot to remove.
OSStatus SimulatedAudioHardware::destroyAggregateDevice(AudioObjectID device)
{
    std::lock_guard guard(m_lock);
    if (auto status = injected(Operation::destroyAggregateDevice, 0, device))
        return *status;
    return m_aggregates.erase(device) ? kAudioHardwareNoError : kAudioHardwareBadObjectError;
}

OSStatus SimulatedAudioHardware::createIOProc(AudioObjectID device,
                                              std::shared_ptr<SerialQueue> queue,
                                              IOProcCallback callback, IOProcID &outProcID)
{
    std::lock_guard guard(m_lock);
    if (auto status = injected(Operation::createIOProc, 0, device))
        return *status;
    if (!m_aggregates.contains(device) && !m_devices.contains(device))
        return kAudioHardwareBadDeviceError;
    if (!queue || !callback)
        return kAudioHardwareIllegalOperationError;
    // Starts out not running: until deviceStart, cycles pass it by.
    const IOProcID proc = m_nextHandle++;
    m_ioProcs[proc] = IOProc{device, std::move(queue),
                             std::make_shared<IOProcCallback>(std::move(callback)), false};
    outProcID = proc;
    return kAudioHardwareNoError;
}

// Start and stop work on one IO proc, not on the whole device, and the proc must have been created
// on this device.
OSStatus SimulatedAudioHardware::deviceStart(AudioObjectID device, IOProcID proc)
{
    std::lock_guard guard(m_lock);
    if (auto status = injected(Operation::deviceStart, 0, device))
        return *status;
    auto it = m_ioProcs.find(proc);
    if (it == m_ioProcs.end() || it->second.device != device)
        return kAudioHardwareBadObjectError;
    it->second.running = true;
    return kAudioHardwareNoError;
}

// After a stop from another queue no callback is running or will start, so the caller may free
// what the callback uses. Called from the callback itself it can't wait, and the current cycle
// finishes after the return.
OSStatus SimulatedAudioHardware::deviceStop(AudioObjectID device, IOProcID proc)
{
    std::shared_ptr<SerialQueue> queue;
    {
        std::lock_guard guard(m_lock);
        if (auto status = injected(Operation::deviceStop, 0, device))
            return *status;
        auto it = m_ioProcs.find(proc);
        if (it == m_ioProcs.end() || it->second.device != device)
            return kAudioHardwareBadObjectError;
        // Cleared before the wait below: a cycle that is queued but not yet begun checks this flag
        // and leaves without calling back. The wait itself is outside the lock because that check
        // needs the lock.
        it->second.running = false;
        queue = it->second.queue;
    }
    // A cycle already on its way finishes before the device counts as stopped.
    if (queue && !queue->isCurrent())
        queue->sync([] {});
    return kAudioHardwareNoError;
}

// Works on a running proc too: deliverCycle looks the proc up again on the queue and skips it once
// it is gone. The wait lets a callback that has already begun finish.
OSStatus SimulatedAudioHardware::destroyIOProc(AudioObjectID device, IOProcID proc)
{
    std::shared_ptr<SerialQueue> queue;
    {
        std::lock_guard guard(m_lock);
        if (auto status = injected(Operation::destroyIOProc, 0, device))
            return *status;
        auto it = m_ioProcs.find(proc);
        if (it == m_ioProcs.end() || it->second.device != device)
            return kAudioHardwareBadObjectError;
        queue = it->second.queue;
        m_ioProcs.erase(it);
    }
    if (queue && !queue->isCurrent())
        queue->sync([] {});
    return kAudioHardwareNoError;
}

bool SimulatedAudioHardware::supportsBundleIDTaps() const
{
    std::lock_guard guard(m_lock);
    return m_supportsBundleIDTaps;
}

// Delivers in the format of the aggregate's first tap. Returns 0 without advancing the sample time
// when the device is no aggregate, has no taps, or its tap has been destroyed.
int SimulatedAudioHardware::deliverCycle(
    AudioObjectID device, uint32_t frames,
    const std::function<float(uint32_t frame, uint32_t channel)> &sample)
{
    StreamDescription format;
    {
        std::lock_guard guard(m_lock);
        auto a = m_aggregates.find(device);
        if (a == m_aggregates.end() || a->second.description.taps.empty())
            return 0;
        const QUuid tapUUID(a->second.description.taps.front().uid);
        bool found = false;
        for (const auto &[id, tap] : m_taps) {
            if (tap.description.uuid == tapUUID) {
                format = tap.format;
                found = true;
            }
        }
        if (!found)
            return 0;
    }
    // Called after the lock is released, since the other overload takes it again and then waits
    // for the queues.
    return deliverCycle(device, format, frames, sample);
}

// Builds one cycle of input and runs it through each started IO proc of the device in turn,
// returning how many callbacks ran. The format need not be the tap's own, so a caller can deliver
// one that the tap never announced.
int SimulatedAudioHardware::deliverCycle(
    AudioObjectID device, const StreamDescription &format, uint32_t frames,
    const std::function<float(uint32_t frame, uint32_t channel)> &sample)
{
    const bool interleaved = !(format.formatFlags & StreamDescription::kFlagIsNonInterleaved);
    const bool isFloat = format.formatFlags & StreamDescription::kFlagIsFloat;
    const uint32_t channels = format.channelsPerFrame;
    const uint32_t bytesPerSample = format.bitsPerChannel / 8;
    // Interleaved audio is one buffer with all channels, otherwise each channel has its own. For
    // 480 frames of float stereo that is one buffer of 3840 bytes, or two of 1920.
    const uint32_t bufferCount = interleaved ? 1 : channels;
    const uint32_t channelsPerBuffer = interleaved ? channels : 1;

    // Owns the samples the buffer list points to. It outlives the callbacks because each one is
    // waited for below; a callback that wants the data later must copy it.
    std::vector<std::vector<unsigned char>> storage(bufferCount);
    AudioBufferList input;
    // Channels beyond what the list can hold are left out.
    input.count = std::min<uint32_t>(bufferCount, AudioBufferList::kMaxBuffers);
    for (uint32_t b = 0; b < input.count; ++b) {
        // At least one byte so that a 0-frame cycle still lends a valid pointer.
        storage[b].assign(std::max<size_t>(1, size_t(frames) * channelsPerBuffer * bytesPerSample),
                          0);
        for (uint32_t f = 0; f < frames; ++f) {
            for (uint32_t c = 0; c < channelsPerBuffer; ++c) {
                // The sample function is asked by the real channel number in both layouts. In
                // interleaved float stereo, frame 3 of channel 1 lands at byte (3 * 2 + 1) * 4 =
                // 28.
                const uint32_t channel = interleaved ? c : b;
                const float value = sample ? sample(f, channel) : 0.0f;
                unsigned char *at =
                    storage[b].data() + (size_t(f) * channelsPerBuffer + c) * bytesPerSample;
                if (isFloat && bytesPerSample == 4) {
                    std::memcpy(at, &value, 4);
                } else if (bytesPerSample == 2) {
                    // Clamped first, since a value beyond full scale would not fit in 16 bits. 0.5
                    // becomes 16384, 1.0 becomes 32767 and -1.0 becomes -32767. Samples of other
                    // widths stay zero.
                    const auto v = int16_t(std::lround(std::clamp(value, -1.0f, 1.0f) * 32767));
                    std::memcpy(at, &v, 2);
                }
            }
        }
        input.buffers[b] = AudioBuffer{
            channelsPerBuffer, uint32_t(size_t(frames) * channelsPerBuffer * bytesPerSample),
            storage[b].data()};
    }

    // Copied under the lock and run without it, so that callbacks may call into this class and the
    // table may change meanwhile.
    std::vector<std::pair<IOProcID, IOProc>> running;
    AudioTimeStamp stamp;
    {
        std::lock_guard guard(m_lock);
        for (const auto &[id, proc] : m_ioProcs) {
            if (proc.device == device && proc.running)
                running.emplace_back(id, proc);
        }
        // Time goes on per device even when no proc is running, so a proc started late sees a
        // stamp above 0. Three cycles of 512 frames are stamped 0, 512 and 1024.
        int64_t &time = m_sampleTimes[device];
        stamp.sampleTime = double(time);
        // Handed over once: this cycle reports the frames skipped as away, and the next one starts
        // again from 0.
        stamp.absentFrames = std::exchange(m_absentFrames[device], 0);
        time += frames;
    }
    int ran = 0;
    for (auto &[id, proc] : running) {
        // The copied callback stays alive through the call even if the proc is destroyed in the
        // meantime. Since sync waits, the references to the locals hold and the count needs no
        // lock.
        proc.queue->sync([&, id = id, callback = proc.callback] {
            {
                // Looked up again because the proc may have been stopped or destroyed since the
                // copy was made; such a proc is not counted as run.
                std::lock_guard guard(m_lock);
                auto it = m_ioProcs.find(id);
                if (it == m_ioProcs.end() || !it->second.running)
                    return;
            }
            AudioBufferList output;
            (*callback)(stamp, input, stamp, output, stamp);
            ++ran;
        });
    }
    return ran;
}

// Opens a gap in the device's time without delivering anything. After a cycle of 512 frames at 0,
// skipping 1024 stamps the next one 1536. With away set, that cycle also reports 1024 absent
// frames, which marks the gap as audio never played and not as lost.
void SimulatedAudioHardware::skipFrames(AudioObjectID device, uint32_t frames, bool away)
{
    std::lock_guard guard(m_lock);
    m_sampleTimes[device] += frames;
    if (away)
        m_absentFrames[device] += frames;
}

// Returns copies, so the result is a picture of this moment and later changes to a tap don't show
// in it.
std::vector<SimulatedAudioHardware::Tap> SimulatedAudioHardware::taps() const
{
    std::lock_guard guard(m_lock);
    std::vector<Tap> result;
    for (const auto &[id, tap] : m_taps)
        result.push_back(tap);
    return result;
}

std::vector<SimulatedAudioHardware::AggregateDevice>
SimulatedAudioHardware::aggregateDevices() const
{
    std::lock_guard guard(m_lock);
    std::vector<AggregateDevice> result;
    for (const auto &[id, aggregate] : m_aggregates)
        result.push_back(AggregateDevice{id, aggregate.description});
    return result;
}

// Counts stopped procs as well, so it drops back to 0 only when each one has been destroyed;
// runningIOProcCount counts the started ones.
int SimulatedAudioHardware::ioProcCount() const
{
    std::lock_guard guard(m_lock);
    return int(m_ioProcs.size());
}

int SimulatedAudioHardware::runningIOProcCount() const
{
    std::lock_guard guard(m_lock);
    return int(std::count_if(m_ioProcs.begin(), m_ioProcs.end(),
                             [](const auto &entry) { return entry.second.running; }));
}

int SimulatedAudioHardware::listenerCount() const
{
    std::lock_guard guard(m_lock);
    return int(m_listeners.size());
}

// In order of addition, the same order in which the process list property gives them.
std::vector<AudioObjectID> SimulatedAudioHardware::processObjects() const
{
    std::lock_guard guard(m_lock);
    return m_processOrder;
}

// Failed calls count as well. An operation never called gives 0 without an entry being made for
// it.
int SimulatedAudioHardware::callCount(Operation operation) const
{
    std::lock_guard guard(m_lock);
    auto it = m_calls.find(operation);
    return it == m_calls.end() ? 0 : it->second;
}

} // namespace corvella
