/*
 * Keeps a local copy of the PipeWire objects and answers audio property queries from it. Registry
 * and info events update `globals`, after which refreshDerived() assigns device IDs and rebuilds
 * the process list; metadata events decide the default sink. These updates happen under m_lock,
 * and listeners and observers are told only after it is released, because notifying takes it again
 * and an observer may query the hardware in turn. The lookup helpers take no lock themselves, so
 * the mirror must not change while they run or while a pointer they returned is in use.
 */
#include "platform/pipewire/PipeWireHardwareImpl.h"

#include "support/SerialQueue.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cstring>

namespace corvella {

namespace {

// The name inside a default-metadata value such as {"name": "alsa_output.pci-0000"}.
std::string nameFromMetadataValue(const std::string &value)
{
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(value));
    if (document.isObject())
        return document.object().value("name").toString().toStdString();
    // A value that is not a JSON object is taken as the bare name. An object without "name" gives
    // an empty string instead.
    return value;
}

QByteArray bytesOf(const void *data, size_t size)
{
    return QByteArray(static_cast<const char *>(data), qsizetype(size));
}

// Copies the value's memory as it stands, so T must be trivially copyable and the reader must
// expect exactly this type: a uint32_t flag gives 4 bytes, a double rate 8.
template <typename T> QByteArray bytesOf(const T &value)
{
    return bytesOf(&value, sizeof(T));
}

// Chosen over the overload above for vectors, which would copy the vector object instead of its
// elements. An empty vector gives zero bytes, which is still an answer and not a failure.
template <typename T> QByteArray bytesOf(const std::vector<T> &values)
{
    return bytesOf(values.data(), values.size() * sizeof(T));
}

// Interleaved float: one packet is one frame holding a sample for each channel, so the byte sizes
// grow with kTapChannels. Two channels, for example, would make 2 * 4 = 8 bytes per frame.
StreamDescription tapStreamDescription(double rate)
{
    StreamDescription d;
    d.sampleRate = rate;
    d.formatID = StreamDescription::kFormatLinearPcm;
    d.formatFlags = StreamDescription::kFlagIsFloat | StreamDescription::kFlagIsPacked;
    d.bytesPerPacket = sizeof(float) * kTapChannels;
    d.framesPerPacket = 1;
    d.bytesPerFrame = sizeof(float) * kTapChannels;
    d.channelsPerFrame = kTapChannels;
    d.bitsPerChannel = 32;
    return d;
}

// The struct starts zeroed, so events without a handler here stay null and PipeWire skips them.
// The tables are constants at namespace scope because a listener keeps a pointer to its table, not
// a copy.
const pw_node_events kNodeEvents = [] {
    pw_node_events e{};
    e.version = PW_VERSION_NODE_EVENTS;
    e.info = PipeWireAudioHardware::Impl::onNodeInfo;
    return e;
}();

const pw_client_events kClientEvents = [] {
    pw_client_events e{};
    e.version = PW_VERSION_CLIENT_EVENTS;
    e.info = PipeWireAudioHardware::Impl::onClientInfo;
    return e;
}();

const pw_metadata_events kMetadataEvents = [] {
    pw_metadata_events e{};
    e.version = PW_VERSION_METADATA_EVENTS;
    e.property = PipeWireAudioHardware::Impl::onMetadataProperty;
    return e;
}();

} // namespace

// Mirror upkeep

void PipeWireAudioHardware::Impl::clearMirror()
{
    // Remembered before the name is cleared, so that sink observers hear of a loss only when there
    // was a sink to lose.
    bool hadSink = false;
    {
        std::lock_guard guard(m_lock);
        // Proxies go before their Global objects, since the listener hooks live inside those
        // objects.
        for (auto &[id, global] : globals)
            destroyProxy(*global);
        globals.clear();
        metadata.clear();
        // Points into `globals`, so it would dangle once the map is emptied.
        defaultMetadata = nullptr;
        hadSink = !defaultSink.empty();
        defaultSink.clear();
        processOrder.clear();
        // Forgetting the IDs means that an application still playing when the mirror is filled
        // again gets a new process object ID.
        processIDs.clear();
        processRunning.clear();
    }
    notify(kAudioHardwarePropertyDevices);
    notify(kAudioHardwarePropertyProcessObjectList);
    notify(kAudioHardwarePropertyDefaultOutputDevice);
    if (hadSink)
        notifyDefaultSink();
}

std::set<int32_t>
PipeWireAudioHardware::Impl::pidsOf(const std::vector<AudioObjectID> &processes) const
{
    // A reverse lookup in processIDs, which maps pid to object ID. IDs that match no process are
    // skipped: with {4210: 57, 4333: 58}, asking for 58 and 99 gives {4333}.
    std::set<int32_t> pids;
    for (AudioObjectID object : processes) {
        for (const auto &[pid, id] : processIDs) {
            if (id == object)
                pids.insert(pid);
        }
    }
    return pids;
}

void PipeWireAudioHardware::Impl::addGlobal(uint32_t id, const char *type, const spa_dict *props)
{
    const GlobalKind kind = kindOf(type);
    if (kind == GlobalKind::other)
        return;
    // Allocated on the heap so that its address stays the same when ownership moves into the map:
    // the listeners registered below keep that address as their callback data.
    auto global = std::make_unique<Global>();
    global->impl = this;
    global->id = id;
    global->kind = kind;
    mergeProps(global->props, props);

    // Registry globals carry only a few properties: nodes and clients are bound for their info,
    // the default metadata for its values.
    if (kind == GlobalKind::node) {
        global->proxy = static_cast<pw_proxy *>(
            pw_registry_bind(registry, id, PW_TYPE_INTERFACE_Node, PW_VERSION_NODE, 0));
        // If the bind fails, the global is still kept, with just the properties the registry sent.
        if (global->proxy)
            pw_node_add_listener(reinterpret_cast<pw_node *>(global->proxy),
                                 &global->objectListener, &kNodeEvents, global.get());
    } else if (kind == GlobalKind::client) {
        global->proxy = static_cast<pw_proxy *>(
            pw_registry_bind(registry, id, PW_TYPE_INTERFACE_Client, PW_VERSION_CLIENT, 0));
        if (global->proxy)
            pw_client_add_listener(reinterpret_cast<pw_client *>(global->proxy),
                                   &global->objectListener, &kClientEvents, global.get());
    } else if (kind == GlobalKind::metadata &&
               prop(global->props, PW_KEY_METADATA_NAME) == "default") {
        global->proxy = static_cast<pw_proxy *>(
            pw_registry_bind(registry, id, PW_TYPE_INTERFACE_Metadata, PW_VERSION_METADATA, 0));
        if (global->proxy)
            pw_metadata_add_listener(reinterpret_cast<pw_metadata *>(global->proxy),
                                     &global->objectListener, &kMetadataEvents, global.get());
    }
    {
        // The map and defaultMetadata change under one lock, so a reader does not see one without
        // the other. The pointer is taken before the move below empties `global`.
        std::lock_guard guard(m_lock);
        if (kind == GlobalKind::metadata && global->proxy)
            defaultMetadata = global.get();
        globals[id] = std::move(global);
    }
    // Outside the block above because refreshDerived() takes m_lock itself. A node's media class
    // may already be among the registry properties, so a device can appear before its info event.
    refreshDerived();
    requestReconcile();
}

// The hook is unlinked while the proxy's listener list still exists. Clearing the pointer makes a
// second call do nothing.
void PipeWireAudioHardware::Impl::destroyProxy(Global &global)
{
    if (!global.proxy)
        return;
    spa_hook_remove(&global.objectListener);
    pw_proxy_destroy(global.proxy);
    global.proxy = nullptr;
}

void PipeWireAudioHardware::Impl::removeGlobal(uint32_t id)
{
    // Takes ownership out of the map, so the object outlives the lock and its kind, device ID and
    // proxy can still be used below.
    std::unique_ptr<Global> removed;
    {
        std::lock_guard guard(m_lock);
        auto it = globals.find(id);
        if (it == globals.end())
            return;
        removed = std::move(it->second);
        globals.erase(it);
        // The stored values came from this object and go with it.
        if (defaultMetadata == removed.get()) {
            defaultMetadata = nullptr;
            metadata.clear();
        }
        // PipeWire reuses global IDs, so a tap that kept this one could take a later, unrelated
        // node for its own.
        for (auto &[tapID, tap] : taps) {
            if (tap->nodeID == id)
                tap->nodeID = SPA_ID_INVALID;
        }
    }
    for (auto &[tapID, tap] : taps)
        tap->moved.erase(id);
    // refreshDerived() reports devices only when they are added, so a removed one has to be
    // announced here. Processes need no such step, as their list is compared as a whole.
    const bool wasDevice = removed->kind == GlobalKind::node && removed->deviceID != 0;
    destroyProxy(*removed);
    refreshDerived();
    if (wasDevice)
        notify(kAudioHardwarePropertyDevices);
    requestReconcile();
}

void PipeWireAudioHardware::Impl::onNodeInfo(void *data, const pw_node_info *info)
{
    auto *global = static_cast<Global *>(data);
    Impl *self = global->impl;
    {
        std::lock_guard guard(self->m_lock);
        // The mask says which fields this event carries. A state-only event must leave the
        // properties alone, and a properties-only event the state.
        if (info->change_mask & PW_NODE_CHANGE_MASK_PROPS)
            mergeProps(global->props, info->props);
        if (info->change_mask & PW_NODE_CHANGE_MASK_STATE)
            global->state = info->state;
    }
    self->refreshDerived();
    self->requestReconcile();
}

void PipeWireAudioHardware::Impl::onClientInfo(void *data, const pw_client_info *info)
{
    auto *global = static_cast<Global *>(data);
    Impl *self = global->impl;
    {
        std::lock_guard guard(self->m_lock);
        if (info->change_mask & PW_CLIENT_CHANGE_MASK_PROPS)
            mergeProps(global->props, info->props);
    }
    self->refreshDerived();
    self->requestReconcile();
}

int PipeWireAudioHardware::Impl::onMetadataProperty(void *data, uint32_t subject, const char *key,
                                                    const char *type, const char *value)
{
    auto *global = static_cast<Global *>(data);
    global->impl->setMetadata(subject, key, type, value);
    return 0;
}

void PipeWireAudioHardware::Impl::setMetadata(uint32_t subject, const char *key, const char *type,
                                              const char *value)
{
    bool sinkChanged = false;
    {
        std::lock_guard guard(m_lock);
        // A null key removes all entries of the subject, a null value removes one entry, and
        // anything else adds or replaces one.
        if (!key) {
            std::erase_if(metadata,
                          [&](const auto &entry) { return entry.first.first == subject; });
        } else if (!value) {
            metadata.erase({subject, key});
        } else {
            metadata[{subject, key}] = MetadataValue{type ? type : "", value};
        }
        // Worked out afresh after each change, so removing the entry empties the name just as a
        // new value replaces it. Changes to other keys leave the name equal and notify nobody.
        std::string sink;
        if (auto it = metadata.find({0, "default.audio.sink"}); it != metadata.end())
            sink = nameFromMetadataValue(it->second.value);
        if (sink != defaultSink) {
            defaultSink = sink;
            sinkChanged = true;
        }
    }
    if (sinkChanged) {
        notifyDefaultSink();
        notify(kAudioHardwarePropertyDefaultOutputDevice);
    }
}

// Returns the node's own pid, else that of the client it names, else 0 for unknown. It searches
// `globals` without locking; refreshDerived() calls it with m_lock held.
int32_t PipeWireAudioHardware::Impl::pidOfNode(const Global &node) const
{
    // The node's own claim first: for clients that speak the PulseAudio protocol the client is
    // the protocol server, whose process is not the application.
    if (const auto pid = prop(node.props, PW_KEY_APP_PROCESS_ID); !pid.empty())
        return std::atoi(pid.c_str());
    const auto clientID = prop(node.props, PW_KEY_CLIENT_ID);
    if (clientID.empty())
        return 0;
    auto it = globals.find(uint32_t(std::strtoul(clientID.c_str(), nullptr, 10)));
    if (it == globals.end() || it->second->kind != GlobalKind::client)
        return 0;
    const auto pid = prop(it->second->props, PW_KEY_APP_PROCESS_ID);
    return pid.empty() ? 0 : std::atoi(pid.c_str());
}

// Safe to call after any event, since it rebuilds the process state from the nodes and notifies
// only on a difference. It must be called without m_lock held.
void PipeWireAudioHardware::Impl::refreshDerived()
{
    bool processesChanged = false;
    bool devicesChanged = false;
    {
        std::lock_guard guard(m_lock);
        std::map<int32_t, bool> running;
        std::vector<int32_t> seen;
        for (auto &[id, global] : globals) {
            if (global->kind != GlobalKind::node)
                continue;
            const std::string mediaClass = prop(global->props, PW_KEY_MEDIA_CLASS);
            // The zero check gives a device its IDs once, and they then last as long as its
            // Global. The test is repeated on each pass because the media class may arrive only
            // with the node's info.
            if (isDeviceClass(mediaClass) && global->deviceID == 0) {
                global->deviceID = allocateID();
                if (hasInputStreams(mediaClass))
                    global->streamID = allocateID();
                devicesChanged = true;
            }
            if (!isAudioStreamClass(mediaClass))
                continue;
            // A stream whose process is unknown cannot be listed. It gets another chance on the
            // next pass, when its client's info may have come.
            const int32_t pid = pidOfNode(*global);
            if (pid < 1)
                continue;
            // Must come before running[pid], which inserts the pid and would make it look already
            // seen.
            if (!running.contains(pid))
                seen.push_back(pid);
            // Starts false and is only ever raised, so one running output stream is enough: a
            // process with an idle and a running one counts as playing. A process that only
            // records is listed but does not count as playing.
            bool &isRunning = running[pid];
            if (mediaClass == "Stream/Output/Audio" && global->state == PW_NODE_STATE_RUNNING)
                isRunning = true;
        }
        // Existing process objects keep their place and id; new ones are appended.
        std::vector<int32_t> order;
        // With processOrder {100, 200, 300} and streams now from 200, 300 and 400, the order
        // becomes {200, 300, 400}: 100 loses its object ID, and 400 is given a new one in the loop
        // below.
        for (int32_t pid : processOrder) {
            if (running.contains(pid))
                order.push_back(pid);
            else
                processIDs.erase(pid);
        }
        for (int32_t pid : seen) {
            if (!processIDs.contains(pid)) {
                processIDs[pid] = allocateID();
                order.push_back(pid);
            }
        }
        // Which of them play is part of the list its readers show.
        processesChanged = order != processOrder || running != processRunning;
        processOrder = std::move(order);
        processRunning = std::move(running);
    }
    if (processesChanged)
        notify(kAudioHardwarePropertyProcessObjectList);
    if (devicesChanged)
        notify(kAudioHardwarePropertyDevices);
}

void PipeWireAudioHardware::Impl::notify(uint32_t selector, AudioObjectID object)
{
    // Matching listeners are copied out first, so the lock is not held while work is handed to
    // their queues.
    std::vector<Listener> due;
    {
        std::lock_guard guard(m_lock);
        for (const auto &[registration, listener] : listeners) {
            if (listener.object == object && listener.selector == selector)
                due.push_back(listener);
        }
    }
    for (const auto &listener : due) {
        // The queued job holds only a weak reference, so a callback released before its queue gets
        // to it is skipped. Locking it then keeps it alive for the length of the call.
        std::weak_ptr<PropertyListener> weak = listener.callback;
        listener.queue->async([weak] {
            if (auto alive = weak.lock())
                (*alive)();
        });
    }
}

// Unlike notify(), this calls the observers directly on the calling thread, so they have to be
// quick. The shared pointers keep each function alive even if it is unregistered during the loop.
void PipeWireAudioHardware::Impl::notifyDefaultSink()
{
    std::vector<std::shared_ptr<std::function<void()>>> observers;
    {
        std::lock_guard guard(m_lock);
        for (const auto &[token, observer] : sinkObservers)
            observers.push_back(observer);
    }
    for (const auto &observer : observers)
        (*observer)();
}

// Works as notifyDefaultSink() does. The flag says whether the service is being sought again; the
// output driver bridges the gap only when it is true.
void PipeWireAudioHardware::Impl::notifyConnectionLoss(bool reconnecting)
{
    std::vector<std::shared_ptr<std::function<void(bool)>>> observers;
    {
        std::lock_guard guard(m_lock);
        for (const auto &[token, observer] : lossObservers)
            observers.push_back(observer);
    }
    for (const auto &observer : observers)
        (*observer)(reconnecting);
}

// Mirror queries

const PipeWireAudioHardware::Impl::Global *
PipeWireAudioHardware::Impl::nodeByName(const std::string &name) const
{
    for (const auto &[id, global] : globals) {
        if (global->kind == GlobalKind::node && prop(global->props, PW_KEY_NODE_NAME) == name)
            return global.get();
    }
    return nullptr;
}

const PipeWireAudioHardware::Impl::Global *PipeWireAudioHardware::Impl::defaultSinkNode() const
{
    // The named node counts only once it has a device ID. The metadata may name a sink that is not
    // in the mirror yet or has already gone.
    if (const Global *named = nodeByName(defaultSink); named && named->deviceID != 0)
        return named;
    const Global *best = nullptr;
    int bestPriority = 0;
    for (const auto &[id, global] : globals) {
        if (global->kind != GlobalKind::node ||
            prop(global->props, PW_KEY_MEDIA_CLASS) != "Audio/Sink")
            continue;
        // A missing priority reads as 0. The test for no `best` lets the first sink in whatever
        // its priority, and on a tie the earlier one stays: priorities 1000, 1010 and none choose
        // the second.
        const int priority = std::atoi(prop(global->props, PW_KEY_PRIORITY_SESSION).c_str());
        if (!best || priority > bestPriority) {
            best = global.get();
            bestPriority = priority;
        }
    }
    return best;
}

const PipeWireAudioHardware::Impl::Global *
PipeWireAudioHardware::Impl::deviceByID(AudioObjectID id) const
{
    // Nodes that are not devices have deviceID 0, so without this check 0 would match the first of
    // them.
    if (id == 0)
        return nullptr;
    for (const auto &[gid, global] : globals) {
        if (global->kind == GlobalKind::node && global->deviceID == id)
            return global.get();
    }
    return nullptr;
}

// Tries the object as the system object, a process, a device, an aggregate and a tap, in that
// order. A known object with an unsupported selector gives the unknown-property error, and an ID
// that matches nothing gives the bad-object error. The result is raw bytes, so the caller must
// read it as the type belonging to the selector.
std::optional<QByteArray> PipeWireAudioHardware::Impl::propertyBytes(
    AudioObjectID object, const AudioObjectPropertyAddress &address, uint32_t qualifierSize,
    const void *qualifier, OSStatus &status) const
{
    status = kAudioHardwareNoError;
    const uint32_t selector = address.selector;
    if (object == kAudioObjectSystemObject) {
        if (selector == kAudioHardwarePropertyDevices) {
            std::vector<AudioObjectID> ids;
            for (const auto &[id, global] : globals) {
                if (global->kind == GlobalKind::node && global->deviceID != 0)
                    ids.push_back(global->deviceID);
            }
            return bytesOf(ids);
        }
        if (selector == kAudioHardwarePropertyProcessObjectList) {
            std::vector<AudioObjectID> ids;
            // at() throws for a missing pid, so processOrder must not list one that processIDs
            // lacks; refreshDerived() and clearMirror() change the two together.
            for (int32_t pid : processOrder)
                ids.push_back(processIDs.at(pid));
            return bytesOf(ids);
        }
        // Once shut down, this reads 0 whatever connection state was last stored.
        if (selector == kAudioHardwarePropertyServiceRunning)
            return bytesOf(uint32_t(shutDown ? 0 : serviceConnection.load()));
        if (selector == kAudioHardwarePropertyDefaultOutputDevice) {
            const Global *sink = defaultSinkNode();
            return bytesOf(AudioObjectID(sink ? sink->deviceID : kAudioObjectUnknown));
        }
        if (selector == kAudioHardwarePropertyTranslatePIDToProcessObject) {
            // The qualifier carries the pid as exactly four bytes. A pid without a process object
            // is not an error: the answer is 0, so the caller has to check the value as well as
            // the status.
            if (qualifierSize != sizeof(int32_t) || !qualifier) {
                status = kAudioHardwareBadPropertySizeError;
                return std::nullopt;
            }
            int32_t pid = 0;
            // Copied because the caller's pointer need not be aligned for an int32_t.
            std::memcpy(&pid, qualifier, sizeof(pid));
            auto it = processIDs.find(pid);
            return bytesOf(AudioObjectID(it == processIDs.end() ? 0 : it->second));
        }
        status = kAudioHardwareUnknownPropertyError;
        return std::nullopt;
    }
    for (const auto &[pid, id] : processIDs) {
        if (id != object)
            continue;
        if (selector == kAudioProcessPropertyPID)
            return bytesOf(pid);
        if (selector == kAudioProcessPropertyIsRunningOutput) {
            auto running = processRunning.find(pid);
            return bytesOf(uint32_t(running != processRunning.end() && running->second ? 1 : 0));
        }
        status = kAudioHardwareUnknownPropertyError;
        return std::nullopt;
    }
    if (const Global *device = deviceByID(object)) {
        if (selector == kAudioDevicePropertyStreams) {
            std::vector<AudioObjectID> streams;
            if (device->streamID != 0)
                streams.push_back(device->streamID);
            return bytesOf(streams);
        }
        if (selector == kAudioDevicePropertyNominalSampleRate) {
            // Without an "audio.rate" property the text is empty and converts to 0, so the graph's
            // rate is used; "44100" gives 44100.0.
            double rate = std::atof(prop(device->props, "audio.rate").c_str());
            if (rate <= 0)
                rate = graphRate;
            return bytesOf(rate);
        }
        status = kAudioHardwareUnknownPropertyError;
        return std::nullopt;
    }
    if (auto a = aggregates.find(object); a != aggregates.end()) {
        if (selector == kAudioDevicePropertyNominalSampleRate)
            return bytesOf(graphRate);
        if (selector == kAudioDevicePropertyStreams)
            return bytesOf(std::vector<AudioObjectID>{});
        if (selector == kAudioDevicePropertyDeviceIsAlive) {
            // The aggregate holds its tap weakly: it reads as dead once the tap is gone or has
            // failed, though the aggregate itself is still listed.
            const auto tap = a->second.tap.lock();
            return bytesOf(uint32_t(tap && !tap->failed ? 1 : 0));
        }
        status = kAudioHardwareUnknownPropertyError;
        return std::nullopt;
    }
    if (auto t = taps.find(object); t != taps.end()) {
        if (selector == kAudioTapPropertyFormat)
            return bytesOf(tapStreamDescription(graphRate));
        status = kAudioHardwareUnknownPropertyError;
        return std::nullopt;
    }
    status = kAudioHardwareBadObjectError;
    return std::nullopt;
}

} // namespace corvella
