#include "platform/pipewire/PipeWireAudioHardware.h"

#include "capture/Workspace.h"
#include "platform/pipewire/CaptureSlotRing.h"
#include "platform/pipewire/ChannelFold.h"
#include "platform/pipewire/PipeWireLibrary.h"
#include "support/Product.h"
#include "support/SerialQueue.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <pipewire/extensions/metadata.h>
#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>
#include <spa/pod/builder.h>
#include <spa/utils/result.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace corvella {

namespace {

using Props = std::map<std::string, std::string>;

constexpr uint32_t kTapChannels = 2;
constexpr size_t kTapSlots = 64;
constexpr uint32_t kTapFramesPerSlot = 8192;
constexpr double kFallbackRate = 48000;
constexpr const char *kOwnRole = "CorvellaRecord";

enum class Kind { node, port, link, client, metadata, factory, other };

Kind kindOf(const char *type)
{
    if (std::strcmp(type, PW_TYPE_INTERFACE_Node) == 0)
        return Kind::node;
    if (std::strcmp(type, PW_TYPE_INTERFACE_Port) == 0)
        return Kind::port;
    if (std::strcmp(type, PW_TYPE_INTERFACE_Link) == 0)
        return Kind::link;
    if (std::strcmp(type, PW_TYPE_INTERFACE_Client) == 0)
        return Kind::client;
    if (std::strcmp(type, PW_TYPE_INTERFACE_Metadata) == 0)
        return Kind::metadata;
    if (std::strcmp(type, PW_TYPE_INTERFACE_Factory) == 0)
        return Kind::factory;
    return Kind::other;
}

void mergeProps(Props &into, const spa_dict *dict)
{
    if (!dict)
        return;
    const spa_dict_item *item;
    spa_dict_for_each(item, dict)
    {
        if (item->key)
            into[item->key] = item->value ? item->value : "";
    }
}

std::string prop(const Props &props, const char *key)
{
    auto it = props.find(key);
    return it == props.end() ? std::string() : it->second;
}

bool isTrue(const std::string &value)
{
    return value == "true" || value == "1";
}

bool isDeviceClass(const std::string &mediaClass)
{
    return mediaClass == "Audio/Sink" || mediaClass == "Audio/Source" ||
           mediaClass == "Audio/Source/Virtual" || mediaClass == "Audio/Duplex";
}

bool hasInputStreams(const std::string &mediaClass)
{
    return mediaClass == "Audio/Source" || mediaClass == "Audio/Source/Virtual" ||
           mediaClass == "Audio/Duplex";
}

bool isAudioStreamClass(const std::string &mediaClass)
{
    return mediaClass == "Stream/Output/Audio" || mediaClass == "Stream/Input/Audio";
}

// The name inside a default-metadata value such as {"name": "alsa_output.pci-0000"}.
std::string nameFromMetadataValue(const std::string &value)
{
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(value));
    if (document.isObject())
        return document.object().value("name").toString().toStdString();
    return value;
}

QByteArray bytesOf(const void *data, size_t size)
{
    return QByteArray(static_cast<const char *>(data), qsizetype(size));
}

template <typename T> QByteArray bytesOf(const T &value)
{
    return bytesOf(&value, sizeof(T));
}

template <typename T> QByteArray bytesOf(const std::vector<T> &values)
{
    return bytesOf(values.data(), values.size() * sizeof(T));
}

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

} // namespace

struct PipeWireAudioHardware::Impl {
    struct Global {
        Impl *impl = nullptr;
        uint32_t id = 0;
        Kind kind = Kind::other;
        Props props;
        pw_proxy *proxy = nullptr;
        spa_hook objectListener{};
        spa_hook proxyListener{};
        pw_node_state state = PW_NODE_STATE_SUSPENDED;
        AudioObjectID deviceID = 0;
        AudioObjectID streamID = 0;
    };

    struct Tap;

    struct Link {
        Tap *tap = nullptr;
        std::pair<uint32_t, uint32_t> ports; // output port, input port (global ids)
        pw_proxy *proxy = nullptr;
        spa_hook listener{};
        bool dead = false;
    };

    struct MetadataValue {
        std::string type;
        std::string value;
    };

    struct IOProc {
        IOProcID id = 0;
        AudioObjectID device = 0;
        std::shared_ptr<SerialQueue> queue;
        std::shared_ptr<IOProcCallback> callback;
        std::atomic<bool> running{false};
    };

    struct Tap {
        Impl *impl = nullptr;
        AudioObjectID id = 0;
        TapDescription description; // m_lock
        std::string nodeName;
        pw_stream *stream = nullptr;
        spa_hook streamListener{};
        uint32_t nodeID = SPA_ID_INVALID; // m_lock
        bool failed = false;
        std::unique_ptr<CaptureSlotRing> ring;
        std::atomic<bool> delivering{false};
        std::atomic<bool> drainScheduled{false};
        // Cleared by deviceStart: the first cycle waits for the second, see deliverPending().
        std::atomic<bool> primed{false};
        // Loop thread only.
        std::map<std::pair<uint32_t, uint32_t>, std::unique_ptr<Link>> links;
        pw_proxy *muteSink = nullptr;
        spa_hook muteSinkListener{};
        std::string muteSinkName;
        std::map<uint32_t, std::optional<MetadataValue>> moved; // node → its earlier target
        // The procedure that receives this tap's cycles; m_procLock.
        std::shared_ptr<IOProc> activeProc;
        int64_t sampleTime = 0; // the delivering queue only
    };

    struct Aggregate {
        AudioObjectID id = 0;
        AggregateDeviceDescription description;
        std::weak_ptr<Tap> tap;
    };

    struct Listener {
        AudioObjectID object = 0;
        uint32_t selector = 0;
        std::shared_ptr<SerialQueue> queue;
        std::shared_ptr<PropertyListener> callback;
    };

    // PipeWire objects: created on construction, used with the loop locked.
    pw_thread_loop *loop = nullptr;
    pw_context *context = nullptr;
    pw_core *core = nullptr;
    pw_registry *registry = nullptr;
    spa_hook coreListener{};
    spa_hook registryListener{};
    spa_source *reconcileEvent = nullptr;
    spa_source *deliverEvent = nullptr;
    int pendingSeq = -1;
    int doneSeq = -1;
    bool shutDown = false;

    // The mirror, read from any thread.
    mutable std::mutex m_lock;
    std::atomic<bool> connected{false};
    std::map<uint32_t, std::unique_ptr<Global>> globals;
    double graphRate = kFallbackRate;
    std::map<std::pair<uint32_t, std::string>, MetadataValue> metadata; // default metadata
    Global *defaultMetadata = nullptr;
    std::string defaultSink;
    std::vector<int32_t> processOrder;           // pids in order of first appearance
    std::map<int32_t, AudioObjectID> processIDs; // pid → process object
    std::map<int32_t, bool> processRunning;
    std::map<AudioObjectID, std::shared_ptr<Tap>> taps;
    std::map<AudioObjectID, Aggregate> aggregates;
    std::map<IOProcID, std::shared_ptr<IOProc>> procs;
    std::map<PropertyListenerRegistration, Listener> listeners;
    std::map<ObserverToken, std::shared_ptr<std::function<void()>>> sinkObservers;
    AudioObjectID nextID = 2;
    uint64_t nextHandle = 1;
    const int32_t ownPid = int32_t(::getpid());

    std::mutex m_procLock;                                 // Tap::activeProc
    std::map<int32_t, std::optional<QString>> bundleCache; // loop thread only

    AudioObjectID allocateID() { return nextID++; }

    ~Impl()
    {
        shutdown();
        if (loop)
            pw_thread_loop_destroy(loop);
    }

    // Loop helpers.
    class LoopLock {
    public:
        explicit LoopLock(pw_thread_loop *loop) : m_loop(loop) { pw_thread_loop_lock(m_loop); }
        ~LoopLock() { pw_thread_loop_unlock(m_loop); }

    private:
        pw_thread_loop *m_loop;
    };

    bool roundtrip(std::chrono::milliseconds timeout);
    void connect(std::chrono::milliseconds timeout);
    void shutdown();

    // Mirror upkeep (loop thread).
    void addGlobal(uint32_t id, const char *type, const spa_dict *props);
    void removeGlobal(uint32_t id);
    void destroyProxy(Global &global);
    void refreshDerived();
    void setMetadata(uint32_t subject, const char *key, const char *type, const char *value);
    void requestReconcile();
    void reconcile();
    void deliverPending();

    // Mirror queries (m_lock held).
    int32_t pidOfNode(const Global &node) const;
    const Global *nodeByName(const std::string &name) const;
    const Global *defaultSinkNode() const;
    const Global *deviceByID(AudioObjectID id) const;
    std::optional<QByteArray> propertyBytes(AudioObjectID object,
                                            const AudioObjectPropertyAddress &address,
                                            uint32_t qualifierSize, const void *qualifier,
                                            OSStatus &status) const;

    // Taps (loop locked).
    void teardownTap(Tap &tap);
    void restoreMoved(Tap &tap, uint32_t node, const std::optional<MetadataValue> &earlier);
    void setTarget(uint32_t node, const std::optional<MetadataValue> &value);
    void ensureMuteSink(Tap &tap, const std::string &positions);

    void notify(uint32_t selector);
    void notifyDefaultSink();

    // PipeWire callbacks.
    static void onCoreInfo(void *data, const pw_core_info *info);
    static void onCoreDone(void *data, uint32_t id, int seq);
    static void onCoreError(void *data, uint32_t id, int seq, int res, const char *message);
    static void onGlobal(void *data, uint32_t id, uint32_t permissions, const char *type,
                         uint32_t version, const spa_dict *props);
    static void onGlobalRemove(void *data, uint32_t id);
    static void onNodeInfo(void *data, const pw_node_info *info);
    static void onClientInfo(void *data, const pw_client_info *info);
    static int onMetadataProperty(void *data, uint32_t subject, const char *key, const char *type,
                                  const char *value);
    static void onReconcileEvent(void *data, uint64_t count);
    static void onDeliverEvent(void *data, uint64_t count);
    static void onTapStateChanged(void *data, pw_stream_state old, pw_stream_state state,
                                  const char *error);
    static void onTapProcess(void *data);
    static void onLinkRemoved(void *data);
    static void onLinkError(void *data, int seq, int res, const char *message);
    static void onMuteSinkRemoved(void *data);
};

namespace {

const pw_core_events kCoreEvents = [] {
    pw_core_events e{};
    e.version = PW_VERSION_CORE_EVENTS;
    e.info = PipeWireAudioHardware::Impl::onCoreInfo;
    e.done = PipeWireAudioHardware::Impl::onCoreDone;
    e.error = PipeWireAudioHardware::Impl::onCoreError;
    return e;
}();

const pw_registry_events kRegistryEvents = [] {
    pw_registry_events e{};
    e.version = PW_VERSION_REGISTRY_EVENTS;
    e.global = PipeWireAudioHardware::Impl::onGlobal;
    e.global_remove = PipeWireAudioHardware::Impl::onGlobalRemove;
    return e;
}();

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

const pw_stream_events kTapStreamEvents = [] {
    pw_stream_events e{};
    e.version = PW_VERSION_STREAM_EVENTS;
    e.state_changed = PipeWireAudioHardware::Impl::onTapStateChanged;
    e.process = PipeWireAudioHardware::Impl::onTapProcess;
    return e;
}();

const pw_proxy_events kLinkProxyEvents = [] {
    pw_proxy_events e{};
    e.version = PW_VERSION_PROXY_EVENTS;
    e.removed = PipeWireAudioHardware::Impl::onLinkRemoved;
    e.error = PipeWireAudioHardware::Impl::onLinkError;
    return e;
}();

const pw_proxy_events kMuteSinkProxyEvents = [] {
    pw_proxy_events e{};
    e.version = PW_VERSION_PROXY_EVENTS;
    e.removed = PipeWireAudioHardware::Impl::onMuteSinkRemoved;
    return e;
}();

} // namespace

// Connection

bool PipeWireAudioHardware::Impl::roundtrip(std::chrono::milliseconds timeout)
{
    // Called with the loop locked, from another thread than the loop's.
    pendingSeq = pw_core_sync(core, PW_ID_CORE, 0);
    timespec deadline{};
    pw_thread_loop_get_time(loop, &deadline, int64_t(timeout.count()) * SPA_NSEC_PER_MSEC);
    while (doneSeq < pendingSeq && connected.load()) {
        if (pw_thread_loop_timed_wait_full(loop, &deadline) != 0)
            return false;
    }
    return doneSeq >= pendingSeq;
}

void PipeWireAudioHardware::Impl::connect(std::chrono::milliseconds timeout)
{
    PipeWireLibrary::ensureInitialized();
    loop = pw_thread_loop_new("corvella-pipewire", nullptr);
    if (!loop)
        return;
    reconcileEvent = pw_loop_add_event(pw_thread_loop_get_loop(loop), onReconcileEvent, this);
    deliverEvent = pw_loop_add_event(pw_thread_loop_get_loop(loop), onDeliverEvent, this);
    const std::string appID = Product::kBundleIdentifier;
    context = pw_context_new(
        pw_thread_loop_get_loop(loop),
        pw_properties_new(PW_KEY_APP_NAME, Product::kName, PW_KEY_APP_ID, appID.c_str(), nullptr),
        0);
    if (!context)
        return;
    if (pw_thread_loop_start(loop) != 0)
        return;
    LoopLock lock(loop);
    core = pw_context_connect(
        context,
        pw_properties_new(PW_KEY_APP_NAME, Product::kName, PW_KEY_APP_ID, appID.c_str(), nullptr),
        0);
    if (!core)
        return;
    connected = true;
    pw_core_add_listener(core, &coreListener, &kCoreEvents, this);
    registry = pw_core_get_registry(core, PW_VERSION_REGISTRY, 0);
    pw_registry_add_listener(registry, &registryListener, &kRegistryEvents, this);
    // The first round trip brings the globals (and binds them); the second their full info.
    const auto half = timeout / 2;
    if (roundtrip(half))
        roundtrip(half);
}

void PipeWireAudioHardware::Impl::shutdown()
{
    if (!loop)
        return;
    std::vector<std::shared_ptr<IOProc>> stopped;
    {
        LoopLock lock(loop);
        if (shutDown)
            return;
        shutDown = true;
        std::map<AudioObjectID, std::shared_ptr<Tap>> all;
        {
            std::lock_guard guard(m_lock);
            all = std::move(taps);
            taps.clear();
            aggregates.clear();
            for (auto &[id, proc] : procs) {
                proc->running = false;
                stopped.push_back(proc);
            }
            procs.clear();
        }
        for (auto &[id, tap] : all)
            teardownTap(*tap);
        // Let the daemon act on what was just asked before the connection goes.
        if (core && connected)
            roundtrip(std::chrono::milliseconds(1000));
    }
    for (auto &proc : stopped) {
        if (proc->queue && !proc->queue->isCurrent())
            proc->queue->sync([] {});
    }
    pw_thread_loop_stop(loop);
    {
        std::lock_guard guard(m_lock);
        for (auto &[id, global] : globals)
            destroyProxy(*global);
        globals.clear();
        defaultMetadata = nullptr;
        connected = false;
    }
    if (registry) {
        spa_hook_remove(&registryListener);
        pw_proxy_destroy(reinterpret_cast<pw_proxy *>(registry));
        registry = nullptr;
    }
    if (core) {
        spa_hook_remove(&coreListener);
        pw_core_disconnect(core);
        core = nullptr;
    }
    if (context) {
        pw_context_destroy(context);
        context = nullptr;
    }
    if (reconcileEvent)
        pw_loop_destroy_source(pw_thread_loop_get_loop(loop), reconcileEvent);
    if (deliverEvent)
        pw_loop_destroy_source(pw_thread_loop_get_loop(loop), deliverEvent);
    reconcileEvent = deliverEvent = nullptr;
    // The loop itself stays until this object goes: drivers that still hold streams lock it
    // while they release them.
}

// Core and registry events

void PipeWireAudioHardware::Impl::onCoreInfo(void *data, const pw_core_info *info)
{
    auto *self = static_cast<Impl *>(data);
    if (!info || !info->props)
        return;
    if (const char *rate = spa_dict_lookup(info->props, "default.clock.rate")) {
        std::lock_guard guard(self->m_lock);
        const double value = std::atof(rate);
        if (value > 0)
            self->graphRate = value;
    }
}

void PipeWireAudioHardware::Impl::onCoreDone(void *data, uint32_t id, int seq)
{
    auto *self = static_cast<Impl *>(data);
    if (id == PW_ID_CORE) {
        self->doneSeq = seq;
        pw_thread_loop_signal(self->loop, false);
    }
}

void PipeWireAudioHardware::Impl::onCoreError(void *data, uint32_t id, int, int res, const char *)
{
    auto *self = static_cast<Impl *>(data);
    if (id == PW_ID_CORE && res == -EPIPE) {
        self->connected = false;
        pw_thread_loop_signal(self->loop, false);
    }
}

void PipeWireAudioHardware::Impl::onGlobal(void *data, uint32_t id, uint32_t, const char *type,
                                           uint32_t, const spa_dict *props)
{
    static_cast<Impl *>(data)->addGlobal(id, type, props);
}

void PipeWireAudioHardware::Impl::onGlobalRemove(void *data, uint32_t id)
{
    static_cast<Impl *>(data)->removeGlobal(id);
}

void PipeWireAudioHardware::Impl::addGlobal(uint32_t id, const char *type, const spa_dict *props)
{
    const Kind kind = kindOf(type);
    if (kind == Kind::other)
        return;
    auto global = std::make_unique<Global>();
    global->impl = this;
    global->id = id;
    global->kind = kind;
    mergeProps(global->props, props);

    // Registry globals carry only a few properties: nodes and clients are bound for their info,
    // the default metadata for its values.
    if (kind == Kind::node) {
        global->proxy = static_cast<pw_proxy *>(
            pw_registry_bind(registry, id, PW_TYPE_INTERFACE_Node, PW_VERSION_NODE, 0));
        if (global->proxy)
            pw_node_add_listener(reinterpret_cast<pw_node *>(global->proxy),
                                 &global->objectListener, &kNodeEvents, global.get());
    } else if (kind == Kind::client) {
        global->proxy = static_cast<pw_proxy *>(
            pw_registry_bind(registry, id, PW_TYPE_INTERFACE_Client, PW_VERSION_CLIENT, 0));
        if (global->proxy)
            pw_client_add_listener(reinterpret_cast<pw_client *>(global->proxy),
                                   &global->objectListener, &kClientEvents, global.get());
    } else if (kind == Kind::metadata && prop(global->props, PW_KEY_METADATA_NAME) == "default") {
        global->proxy = static_cast<pw_proxy *>(
            pw_registry_bind(registry, id, PW_TYPE_INTERFACE_Metadata, PW_VERSION_METADATA, 0));
        if (global->proxy)
            pw_metadata_add_listener(reinterpret_cast<pw_metadata *>(global->proxy),
                                     &global->objectListener, &kMetadataEvents, global.get());
    }
    {
        std::lock_guard guard(m_lock);
        if (kind == Kind::metadata && global->proxy)
            defaultMetadata = global.get();
        globals[id] = std::move(global);
    }
    refreshDerived();
    requestReconcile();
}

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
    std::unique_ptr<Global> removed;
    {
        std::lock_guard guard(m_lock);
        auto it = globals.find(id);
        if (it == globals.end())
            return;
        removed = std::move(it->second);
        globals.erase(it);
        if (defaultMetadata == removed.get()) {
            defaultMetadata = nullptr;
            metadata.clear();
        }
        for (auto &[tapID, tap] : taps) {
            if (tap->nodeID == id)
                tap->nodeID = SPA_ID_INVALID;
        }
    }
    for (auto &[tapID, tap] : taps)
        tap->moved.erase(id);
    destroyProxy(*removed);
    refreshDerived();
    requestReconcile();
}

void PipeWireAudioHardware::Impl::onNodeInfo(void *data, const pw_node_info *info)
{
    auto *global = static_cast<Global *>(data);
    Impl *self = global->impl;
    {
        std::lock_guard guard(self->m_lock);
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
        if (!key) {
            std::erase_if(metadata,
                          [&](const auto &entry) { return entry.first.first == subject; });
        } else if (!value) {
            metadata.erase({subject, key});
        } else {
            metadata[{subject, key}] = MetadataValue{type ? type : "", value};
        }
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
    if (it == globals.end() || it->second->kind != Kind::client)
        return 0;
    const auto pid = prop(it->second->props, PW_KEY_APP_PROCESS_ID);
    return pid.empty() ? 0 : std::atoi(pid.c_str());
}

void PipeWireAudioHardware::Impl::refreshDerived()
{
    bool processesChanged = false;
    bool devicesChanged = false;
    {
        std::lock_guard guard(m_lock);
        std::map<int32_t, bool> running;
        std::vector<int32_t> seen;
        for (auto &[id, global] : globals) {
            if (global->kind != Kind::node)
                continue;
            const std::string mediaClass = prop(global->props, PW_KEY_MEDIA_CLASS);
            if (isDeviceClass(mediaClass) && global->deviceID == 0) {
                global->deviceID = allocateID();
                if (hasInputStreams(mediaClass))
                    global->streamID = allocateID();
                devicesChanged = true;
            }
            if (!isAudioStreamClass(mediaClass))
                continue;
            const int32_t pid = pidOfNode(*global);
            if (pid < 1)
                continue;
            if (!running.contains(pid))
                seen.push_back(pid);
            bool &isRunning = running[pid];
            if (mediaClass == "Stream/Output/Audio" && global->state == PW_NODE_STATE_RUNNING)
                isRunning = true;
        }
        // Existing process objects keep their place and id; new ones are appended.
        std::vector<int32_t> order;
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
        processesChanged = order != processOrder;
        processOrder = std::move(order);
        processRunning = std::move(running);
    }
    if (processesChanged)
        notify(kAudioHardwarePropertyProcessObjectList);
    if (devicesChanged)
        notify(kAudioHardwarePropertyDevices);
}

void PipeWireAudioHardware::Impl::notify(uint32_t selector)
{
    std::vector<Listener> due;
    {
        std::lock_guard guard(m_lock);
        for (const auto &[registration, listener] : listeners) {
            if (listener.object == kAudioObjectSystemObject && listener.selector == selector)
                due.push_back(listener);
        }
    }
    for (const auto &listener : due) {
        std::weak_ptr<PropertyListener> weak = listener.callback;
        listener.queue->async([weak] {
            if (auto alive = weak.lock())
                (*alive)();
        });
    }
}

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

// Mirror queries

const PipeWireAudioHardware::Impl::Global *
PipeWireAudioHardware::Impl::nodeByName(const std::string &name) const
{
    for (const auto &[id, global] : globals) {
        if (global->kind == Kind::node && prop(global->props, PW_KEY_NODE_NAME) == name)
            return global.get();
    }
    return nullptr;
}

const PipeWireAudioHardware::Impl::Global *PipeWireAudioHardware::Impl::defaultSinkNode() const
{
    if (const Global *named = nodeByName(defaultSink); named && named->deviceID != 0)
        return named;
    const Global *best = nullptr;
    int bestPriority = 0;
    for (const auto &[id, global] : globals) {
        if (global->kind != Kind::node || prop(global->props, PW_KEY_MEDIA_CLASS) != "Audio/Sink")
            continue;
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
    if (id == 0)
        return nullptr;
    for (const auto &[gid, global] : globals) {
        if (global->kind == Kind::node && global->deviceID == id)
            return global.get();
    }
    return nullptr;
}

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
                if (global->kind == Kind::node && global->deviceID != 0)
                    ids.push_back(global->deviceID);
            }
            return bytesOf(ids);
        }
        if (selector == kAudioHardwarePropertyProcessObjectList) {
            std::vector<AudioObjectID> ids;
            for (int32_t pid : processOrder)
                ids.push_back(processIDs.at(pid));
            return bytesOf(ids);
        }
        if (selector == kAudioHardwarePropertyDefaultOutputDevice) {
            const Global *sink = defaultSinkNode();
            return bytesOf(AudioObjectID(sink ? sink->deviceID : kAudioObjectUnknown));
        }
        if (selector == kAudioHardwarePropertyTranslatePIDToProcessObject) {
            if (qualifierSize != sizeof(int32_t) || !qualifier) {
                status = kAudioHardwareBadPropertySizeError;
                return std::nullopt;
            }
            int32_t pid = 0;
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

// Reconciling taps with the graph

void PipeWireAudioHardware::Impl::requestReconcile()
{
    if (reconcileEvent && loop)
        pw_loop_signal_event(pw_thread_loop_get_loop(loop), reconcileEvent);
}

void PipeWireAudioHardware::Impl::onReconcileEvent(void *data, uint64_t)
{
    static_cast<Impl *>(data)->reconcile();
}

void PipeWireAudioHardware::Impl::reconcile()
{
    if (shutDown || !core || !connected)
        return;

    struct Want {
        std::set<std::pair<uint32_t, uint32_t>> links;
        std::vector<uint32_t> muteMembers; // members that may be moved
        std::string positions;             // the layout of the first member's ports
    };
    std::map<AudioObjectID, Want> wants;
    std::vector<std::shared_ptr<Tap>> current;

    // Desktop-file ids of the playing processes, looked up outside the mirror's lock.
    bool needBundles = false;
    std::vector<int32_t> streamPids;
    {
        std::lock_guard guard(m_lock);
        for (auto &[id, tap] : taps) {
            current.push_back(tap);
            if (!tap->description.bundleIDs.isEmpty())
                needBundles = true;
        }
        if (needBundles) {
            for (const auto &[id, global] : globals) {
                if (global->kind == Kind::node &&
                    prop(global->props, PW_KEY_MEDIA_CLASS) == "Stream/Output/Audio")
                    streamPids.push_back(pidOfNode(*global));
            }
        }
    }
    if (current.empty())
        return;
    if (needBundles) {
        auto workspace = defaultWorkspace();
        for (int32_t pid : streamPids) {
            if (pid > 0 && !bundleCache.contains(pid)) {
                auto app = workspace->runningApplication(pid);
                bundleCache[pid] = app ? app->bundleIdentifier : std::nullopt;
            }
        }
    }

    {
        std::lock_guard guard(m_lock);
        std::map<AudioObjectID, int32_t> pidOfProcessObject;
        for (const auto &[pid, id] : processIDs)
            pidOfProcessObject[id] = pid;

        for (auto &tap : current) {
            if (tap->failed || tap->nodeID == SPA_ID_INVALID)
                continue;
            Want &want = wants[tap->id];
            const TapDescription &d = tap->description;
            std::set<int32_t> listedPids;
            for (AudioObjectID object : d.processes) {
                if (auto it = pidOfProcessObject.find(object); it != pidOfProcessObject.end())
                    listedPids.insert(it->second);
            }
            // Our capture stream's inputs, by channel.
            uint32_t inLeft = SPA_ID_INVALID, inRight = SPA_ID_INVALID;
            for (const auto &[id, global] : globals) {
                if (global->kind != Kind::port ||
                    prop(global->props, PW_KEY_NODE_ID) != std::to_string(tap->nodeID) ||
                    prop(global->props, PW_KEY_PORT_DIRECTION) != "in")
                    continue;
                const std::string channel = prop(global->props, PW_KEY_AUDIO_CHANNEL);
                if (channel == "FL")
                    inLeft = id;
                else if (channel == "FR")
                    inRight = id;
            }
            if (inLeft == SPA_ID_INVALID || inRight == SPA_ID_INVALID)
                continue;

            std::set<uint32_t> members;
            for (const auto &[id, global] : globals) {
                if (global->kind != Kind::node ||
                    prop(global->props, PW_KEY_MEDIA_CLASS) != "Stream/Output/Audio")
                    continue;
                const int32_t pid = pidOfNode(*global);
                if (pid == ownPid)
                    continue;
                bool bundleMatch = false;
                if (!d.bundleIDs.isEmpty()) {
                    const QString appID =
                        QString::fromStdString(prop(global->props, PW_KEY_APP_ID));
                    const QString portalID = QString::fromStdString(
                        prop(global->props, "pipewire.access.portal.app_id"));
                    auto cached = bundleCache.find(pid);
                    const QString desktopID =
                        cached != bundleCache.end() && cached->second ? *cached->second : QString();
                    for (const QString &bundle : d.bundleIDs) {
                        if (!bundle.isEmpty() &&
                            (bundle == appID || bundle == portalID || bundle == desktopID))
                            bundleMatch = true;
                    }
                }
                bool member = false;
                if (d.kind == TapDescription::Kind::stereoMixdownOfProcesses) {
                    member = (pid > 0 && listedPids.contains(pid)) || bundleMatch;
                } else {
                    // Loopback and filter streams carry audio that is captured elsewhere.
                    const bool virtualNode = isTrue(prop(global->props, PW_KEY_NODE_VIRTUAL)) ||
                                             !prop(global->props, PW_KEY_NODE_LINK_GROUP).empty();
                    member = !virtualNode && !(pid > 0 && listedPids.contains(pid)) && !bundleMatch;
                }
                if (!member)
                    continue;
                members.insert(id);
                if (!isTrue(prop(global->props, PW_KEY_NODE_DONT_RECONNECT)))
                    want.muteMembers.push_back(id);
            }
            for (const auto &[id, global] : globals) {
                if (global->kind != Kind::port ||
                    prop(global->props, PW_KEY_PORT_DIRECTION) != "out" ||
                    isTrue(prop(global->props, PW_KEY_PORT_MONITOR)))
                    continue;
                const uint32_t node = uint32_t(
                    std::strtoul(prop(global->props, PW_KEY_NODE_ID).c_str(), nullptr, 10));
                if (!members.contains(node))
                    continue;
                const std::string channel = prop(global->props, PW_KEY_AUDIO_CHANNEL);
                const ChannelFold fold = ChannelFold::forChannel(QString::fromStdString(channel));
                if (fold.left)
                    want.links.insert({id, inLeft});
                if (fold.right)
                    want.links.insert({id, inRight});
                // The private sink copies the layout of the first member's ports, which follow
                // the sink it plays to.
                if (node == *members.begin() && !channel.empty() &&
                    ("," + want.positions + ",").find("," + channel + ",") == std::string::npos)
                    want.positions += (want.positions.empty() ? "" : ",") + channel;
            }
        }
    }

    for (auto &tap : current) {
        auto found = wants.find(tap->id);
        const Want empty;
        const Want &want = found == wants.end() ? empty : found->second;
        if (found == wants.end())
            continue; // not ready: keep what exists

        // Links that went away or are no longer wanted.
        for (auto it = tap->links.begin(); it != tap->links.end();) {
            if (it->second->dead || !want.links.contains(it->first)) {
                spa_hook_remove(&it->second->listener);
                pw_proxy_destroy(it->second->proxy);
                it = tap->links.erase(it);
            } else {
                ++it;
            }
        }
        for (const auto &ports : want.links) {
            if (tap->links.contains(ports))
                continue;
            uint32_t outNode = 0, inNode = tap->nodeID;
            {
                std::lock_guard guard(m_lock);
                auto port = globals.find(ports.first);
                if (port == globals.end())
                    continue;
                outNode = uint32_t(
                    std::strtoul(prop(port->second->props, PW_KEY_NODE_ID).c_str(), nullptr, 10));
            }
            pw_properties *props = pw_properties_new(nullptr, nullptr);
            pw_properties_setf(props, PW_KEY_LINK_OUTPUT_NODE, "%u", outNode);
            pw_properties_setf(props, PW_KEY_LINK_OUTPUT_PORT, "%u", ports.first);
            pw_properties_setf(props, PW_KEY_LINK_INPUT_NODE, "%u", inNode);
            pw_properties_setf(props, PW_KEY_LINK_INPUT_PORT, "%u", ports.second);
            pw_properties_set(props, PW_KEY_OBJECT_LINGER, "false");
            auto *proxy = static_cast<pw_proxy *>(pw_core_create_object(
                core, "link-factory", PW_TYPE_INTERFACE_Link, PW_VERSION_LINK, &props->dict, 0));
            pw_properties_free(props);
            if (!proxy)
                continue;
            auto link = std::make_unique<Link>();
            link->tap = tap.get();
            link->ports = ports;
            link->proxy = proxy;
            pw_proxy_add_listener(proxy, &link->listener, &kLinkProxyEvents, link.get());
            tap->links[ports] = std::move(link);
        }

        // Muting: tapped streams move to a private sink while tapped, and back afterwards.
        std::set<uint32_t> wantMoved;
        if (tap->description.muteBehavior == TapDescription::MuteBehavior::mutedWhenTapped)
            wantMoved.insert(want.muteMembers.begin(), want.muteMembers.end());
        for (auto it = tap->moved.begin(); it != tap->moved.end();) {
            if (!wantMoved.contains(it->first)) {
                restoreMoved(*tap, it->first, it->second);
                it = tap->moved.erase(it);
            } else {
                ++it;
            }
        }
        for (uint32_t node : wantMoved) {
            if (tap->moved.contains(node))
                continue;
            ensureMuteSink(*tap, want.positions);
            if (!tap->muteSink)
                break;
            std::optional<MetadataValue> earlier;
            {
                std::lock_guard guard(m_lock);
                if (auto it = metadata.find({node, "target.object"}); it != metadata.end())
                    earlier = it->second;
            }
            tap->moved[node] = earlier;
            setTarget(node, MetadataValue{"", tap->muteSinkName});
        }
    }
}

void PipeWireAudioHardware::Impl::ensureMuteSink(Tap &tap, const std::string &positions)
{
    if (tap.muteSink || !core)
        return;
    tap.muteSinkName =
        "corvella-mute-" + tap.description.uuid.toString(QUuid::WithoutBraces).toStdString();
    pw_properties *props = pw_properties_new(
        "factory.name", "support.null-audio-sink", PW_KEY_NODE_NAME, tap.muteSinkName.c_str(),
        PW_KEY_NODE_DESCRIPTION, tap.description.name.toStdString().c_str(), PW_KEY_MEDIA_CLASS,
        "Audio/Sink/Internal", PW_KEY_NODE_PASSIVE, "true", PW_KEY_OBJECT_LINGER, "false",
        "monitor.channel-volumes", "true", nullptr);
    pw_properties_setf(props, SPA_KEY_AUDIO_POSITION, "%s",
                       positions.empty() ? "FL,FR" : positions.c_str());
    tap.muteSink = static_cast<pw_proxy *>(pw_core_create_object(
        core, "adapter", PW_TYPE_INTERFACE_Node, PW_VERSION_NODE, &props->dict, 0));
    pw_properties_free(props);
    if (tap.muteSink)
        pw_proxy_add_listener(tap.muteSink, &tap.muteSinkListener, &kMuteSinkProxyEvents, &tap);
}

void PipeWireAudioHardware::Impl::setTarget(uint32_t node,
                                            const std::optional<MetadataValue> &value)
{
    pw_metadata *meta = nullptr;
    {
        std::lock_guard guard(m_lock);
        if (defaultMetadata && defaultMetadata->proxy)
            meta = reinterpret_cast<pw_metadata *>(defaultMetadata->proxy);
    }
    if (!meta)
        return;
    if (value)
        pw_metadata_set_property(meta, node, "target.object",
                                 value->type.empty() ? nullptr : value->type.c_str(),
                                 value->value.c_str());
    else
        pw_metadata_set_property(meta, node, "target.object", nullptr, nullptr);
}

void PipeWireAudioHardware::Impl::restoreMoved(Tap &, uint32_t node,
                                               const std::optional<MetadataValue> &earlier)
{
    bool exists = false;
    {
        std::lock_guard guard(m_lock);
        exists = globals.contains(node);
    }
    if (exists)
        setTarget(node, earlier);
}

void PipeWireAudioHardware::Impl::teardownTap(Tap &tap)
{
    tap.delivering = false;
    for (const auto &[node, earlier] : tap.moved)
        restoreMoved(tap, node, earlier);
    tap.moved.clear();
    for (auto &[ports, link] : tap.links) {
        spa_hook_remove(&link->listener);
        pw_proxy_destroy(link->proxy);
    }
    tap.links.clear();
    if (tap.stream) {
        spa_hook_remove(&tap.streamListener);
        pw_stream_destroy(tap.stream);
        tap.stream = nullptr;
    }
    if (tap.muteSink) {
        spa_hook_remove(&tap.muteSinkListener);
        pw_proxy_destroy(tap.muteSink);
        tap.muteSink = nullptr;
    }
}

void PipeWireAudioHardware::Impl::onLinkRemoved(void *data)
{
    auto *link = static_cast<Link *>(data);
    link->dead = true;
    link->tap->impl->requestReconcile();
}

void PipeWireAudioHardware::Impl::onLinkError(void *data, int, int, const char *)
{
    auto *link = static_cast<Link *>(data);
    link->dead = true;
}

void PipeWireAudioHardware::Impl::onMuteSinkRemoved(void *data)
{
    // Our private sink went away (the daemon removed it): the streams moved to it go back.
    auto *tap = static_cast<Tap *>(data);
    tap->impl->requestReconcile();
}

void PipeWireAudioHardware::Impl::onTapStateChanged(void *data, pw_stream_state,
                                                    pw_stream_state state, const char *)
{
    auto *tap = static_cast<Tap *>(data);
    Impl *self = tap->impl;
    {
        std::lock_guard guard(self->m_lock);
        if (state == PW_STREAM_STATE_ERROR)
            tap->failed = true;
        if (state == PW_STREAM_STATE_PAUSED || state == PW_STREAM_STATE_STREAMING)
            tap->nodeID = pw_stream_get_node_id(tap->stream);
    }
    self->requestReconcile();
}

void PipeWireAudioHardware::Impl::onTapProcess(void *data)
{
    // PipeWire's data thread: no locks, no allocation; the cycle goes into the ring and the
    // loop is woken through its event.
    auto *tap = static_cast<Tap *>(data);
    pw_buffer *buffer = pw_stream_dequeue_buffer(tap->stream);
    if (!buffer)
        return;
    spa_buffer *b = buffer->buffer;
    if (tap->delivering.load(std::memory_order_acquire) && b->n_datas > 0 && b->datas[0].data &&
        b->datas[0].chunk) {
        const spa_data &d = b->datas[0];
        const uint32_t offset = std::min(d.chunk->offset, d.maxsize);
        const uint32_t size = std::min(d.chunk->size, d.maxsize - offset);
        const uint32_t frames = size / uint32_t(sizeof(float) * kTapChannels);
        if (frames > 0 && tap->ring->write(reinterpret_cast<const float *>(
                                               static_cast<const uint8_t *>(d.data) + offset),
                                           frames))
            pw_loop_signal_event(pw_thread_loop_get_loop(tap->impl->loop), tap->impl->deliverEvent);
    }
    pw_stream_queue_buffer(tap->stream, buffer);
}

void PipeWireAudioHardware::Impl::onDeliverEvent(void *data, uint64_t)
{
    static_cast<Impl *>(data)->deliverPending();
}

void PipeWireAudioHardware::Impl::deliverPending()
{
    std::vector<std::shared_ptr<Tap>> current;
    {
        std::lock_guard guard(m_lock);
        for (auto &[id, tap] : taps)
            current.push_back(tap);
    }
    for (auto &tap : current) {
        std::shared_ptr<IOProc> proc;
        {
            std::lock_guard guard(m_procLock);
            proc = tap->activeProc;
        }
        if (!proc || !proc->running || tap->drainScheduled.exchange(true))
            continue;
        std::weak_ptr<Tap> weakTap = tap;
        std::weak_ptr<IOProc> weakProc = proc;
        proc->queue->async([weakTap, weakProc] {
            auto tap = weakTap.lock();
            if (!tap)
                return;
            tap->drainScheduled = false;
            auto proc = weakProc.lock();
            // The first cycle is handed on together with the second. Our output stream and this
            // capture stream run on one data thread in an order that may change from cycle to
            // cycle, so a cycle delivered at once may or may not be mixed in the same graph
            // cycle. Starting one cycle ahead means the player that plays the tapped audio
            // always has the next cycle queued when the mix renders, instead of running dry
            // once (a cycle of silence, the rest of the recording a cycle late) on the first
            // cycle in which the mix happens to render before the capture was delivered.
            if (proc && proc->running && !tap->primed.load(std::memory_order_relaxed)) {
                if (tap->ring->available() < 2)
                    return;
                tap->primed.store(true, std::memory_order_relaxed);
            }
            for (auto slot = tap->ring->peek(); slot.frames > 0; slot = tap->ring->peek()) {
                if (proc && proc->running) {
                    AudioBufferList input;
                    input.count = 1;
                    input.buffers[0] = AudioBuffer{
                        kTapChannels, uint32_t(slot.frames * kTapChannels * sizeof(float)),
                        const_cast<float *>(slot.samples)};
                    AudioBufferList output;
                    AudioTimeStamp time;
                    time.sampleTime = double(tap->sampleTime);
                    (*proc->callback)(time, input, time, output, time);
                }
                tap->sampleTime += slot.frames;
                tap->ring->release();
            }
        });
    }
}

// The public face

PipeWireAudioHardware::PipeWireAudioHardware(std::chrono::milliseconds timeout)
    : m_impl(std::make_unique<Impl>())
{
    m_impl->connect(timeout);
}

PipeWireAudioHardware::~PipeWireAudioHardware()
{
    shutdown();
}

void PipeWireAudioHardware::shutdown()
{
    m_impl->shutdown();
}

bool PipeWireAudioHardware::isConnected() const
{
    return m_impl->connected && !m_impl->shutDown;
}

pw_thread_loop *PipeWireAudioHardware::threadLoop() const
{
    return m_impl->loop;
}

pw_core *PipeWireAudioHardware::core() const
{
    return isConnected() ? m_impl->core : nullptr;
}

std::optional<QString> PipeWireAudioHardware::nodeNameOfDevice(AudioObjectID device) const
{
    std::lock_guard guard(m_impl->m_lock);
    if (const auto *node = m_impl->deviceByID(device))
        return QString::fromStdString(prop(node->props, PW_KEY_NODE_NAME));
    return std::nullopt;
}

std::optional<PipeWireAudioHardware::DeviceFormat>
PipeWireAudioHardware::deviceFormat(AudioObjectID device) const
{
    std::lock_guard guard(m_impl->m_lock);
    const auto *node = m_impl->deviceByID(device);
    if (!node)
        return std::nullopt;
    DeviceFormat format;
    format.sampleRate = std::atof(prop(node->props, "audio.rate").c_str());
    if (format.sampleRate <= 0)
        format.sampleRate = m_impl->graphRate;
    // The channels a source offers are its output ports.
    const std::string nodeID = std::to_string(node->id);
    for (const auto &[id, global] : m_impl->globals) {
        if (global->kind == Kind::port && prop(global->props, PW_KEY_NODE_ID) == nodeID &&
            prop(global->props, PW_KEY_PORT_DIRECTION) == "out")
            ++format.channels;
    }
    if (format.channels == 0)
        format.channels = uint32_t(std::atoi(prop(node->props, "audio.channels").c_str()));
    if (format.channels == 0)
        format.channels = 2;
    return format;
}

double PipeWireAudioHardware::graphSampleRate() const
{
    std::lock_guard guard(m_impl->m_lock);
    return m_impl->graphRate;
}

QString PipeWireAudioHardware::defaultSinkName() const
{
    std::lock_guard guard(m_impl->m_lock);
    return QString::fromStdString(m_impl->defaultSink);
}

PipeWireAudioHardware::ObserverToken
PipeWireAudioHardware::addDefaultSinkObserver(std::function<void()> observer)
{
    std::lock_guard guard(m_impl->m_lock);
    const ObserverToken token = m_impl->nextHandle++;
    m_impl->sinkObservers[token] = std::make_shared<std::function<void()>>(std::move(observer));
    return token;
}

void PipeWireAudioHardware::removeDefaultSinkObserver(ObserverToken token)
{
    std::lock_guard guard(m_impl->m_lock);
    m_impl->sinkObservers.erase(token);
}

bool PipeWireAudioHardware::canSeeAudioSources() const
{
    if (!isConnected())
        return false;
    std::lock_guard guard(m_impl->m_lock);
    for (const auto &[id, global] : m_impl->globals) {
        if (global->kind == Kind::node && hasInputStreams(prop(global->props, PW_KEY_MEDIA_CLASS)))
            return true;
    }
    return false;
}

OSStatus PipeWireAudioHardware::getPropertyDataSize(AudioObjectID object,
                                                    const AudioObjectPropertyAddress &address,
                                                    uint32_t qualifierSize, const void *qualifier,
                                                    uint32_t &outDataSize)
{
    std::lock_guard guard(m_impl->m_lock);
    OSStatus status;
    auto bytes = m_impl->propertyBytes(object, address, qualifierSize, qualifier, status);
    if (!bytes)
        return status;
    outDataSize = uint32_t(bytes->size());
    return kAudioHardwareNoError;
}

OSStatus PipeWireAudioHardware::getPropertyData(AudioObjectID object,
                                                const AudioObjectPropertyAddress &address,
                                                uint32_t qualifierSize, const void *qualifier,
                                                uint32_t &ioDataSize, void *outData)
{
    std::lock_guard guard(m_impl->m_lock);
    OSStatus status;
    auto bytes = m_impl->propertyBytes(object, address, qualifierSize, qualifier, status);
    if (!bytes)
        return status;
    return copyPropertyValue(*bytes, ioDataSize, outData);
}

OSStatus PipeWireAudioHardware::getStringPropertyData(AudioObjectID object,
                                                      const AudioObjectPropertyAddress &address,
                                                      std::optional<QString> &outString)
{
    std::lock_guard guard(m_impl->m_lock);
    outString.reset();
    const uint32_t selector = address.selector;
    if (const auto *device = m_impl->deviceByID(object)) {
        if (selector == kAudioDevicePropertyDeviceUID) {
            outString = QString::fromStdString(prop(device->props, PW_KEY_NODE_NAME));
            return kAudioHardwareNoError;
        }
        if (selector == kAudioObjectPropertyName) {
            for (const char *key : {PW_KEY_NODE_DESCRIPTION, PW_KEY_NODE_NICK, PW_KEY_NODE_NAME}) {
                const std::string value = prop(device->props, key);
                if (!value.empty()) {
                    outString = QString::fromStdString(value);
                    break;
                }
            }
            return kAudioHardwareNoError;
        }
        return kAudioHardwareUnknownPropertyError;
    }
    if (auto a = m_impl->aggregates.find(object); a != m_impl->aggregates.end()) {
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
    if (auto t = m_impl->taps.find(object); t != m_impl->taps.end()) {
        if (selector == kAudioObjectPropertyName) {
            outString = t->second->description.name;
            return kAudioHardwareNoError;
        }
        return kAudioHardwareUnknownPropertyError;
    }
    return kAudioHardwareBadObjectError;
}

OSStatus PipeWireAudioHardware::setPropertyData(AudioObjectID tap,
                                                const AudioObjectPropertyAddress &address,
                                                const TapDescription &description)
{
    {
        std::lock_guard guard(m_impl->m_lock);
        auto it = m_impl->taps.find(tap);
        if (it == m_impl->taps.end())
            return kAudioHardwareBadObjectError;
        if (address.selector != kAudioTapPropertyDescription)
            return kAudioHardwareUnknownPropertyError;
        // Only the membership changes: the capture stream, its links to members that stay, and
        // its name and mute behaviour remain.
        TapDescription &current = it->second->description;
        current.kind = description.kind;
        current.processes = description.processes;
        current.bundleIDs = description.bundleIDs;
    }
    m_impl->requestReconcile();
    return kAudioHardwareNoError;
}

OSStatus PipeWireAudioHardware::addPropertyListener(AudioObjectID object,
                                                    const AudioObjectPropertyAddress &address,
                                                    std::shared_ptr<SerialQueue> queue,
                                                    PropertyListener listener,
                                                    PropertyListenerRegistration &outRegistration)
{
    if (!queue || !listener)
        return kAudioHardwareIllegalOperationError;
    if (!isConnected())
        return kAudioHardwareNotRunningError;
    std::lock_guard guard(m_impl->m_lock);
    if (object != kAudioObjectSystemObject && !m_impl->deviceByID(object) &&
        !m_impl->taps.contains(object) && !m_impl->aggregates.contains(object))
        return kAudioHardwareBadObjectError;
    const PropertyListenerRegistration registration = m_impl->nextHandle++;
    m_impl->listeners[registration] =
        Impl::Listener{object, address.selector, std::move(queue),
                       std::make_shared<PropertyListener>(std::move(listener))};
    outRegistration = registration;
    return kAudioHardwareNoError;
}

OSStatus PipeWireAudioHardware::removePropertyListener(AudioObjectID object,
                                                       const AudioObjectPropertyAddress &address,
                                                       const std::shared_ptr<SerialQueue> &queue,
                                                       PropertyListenerRegistration registration)
{
    {
        std::lock_guard guard(m_impl->m_lock);
        auto it = m_impl->listeners.find(registration);
        if (it == m_impl->listeners.end() || it->second.object != object ||
            it->second.selector != address.selector || it->second.queue != queue)
            return kAudioHardwareBadObjectError;
        m_impl->listeners.erase(it);
    }
    // A notification already queued finds the listener gone; one that is running now is
    // waited for, so the listener is never called after this returns.
    if (queue && !queue->isCurrent())
        queue->sync([] {});
    return kAudioHardwareNoError;
}

OSStatus PipeWireAudioHardware::createProcessTap(const TapDescription &description,
                                                 AudioObjectID &outTapID)
{
    if (!isConnected())
        return kAudioHardwareNotRunningError;
    Impl &impl = *m_impl;
    Impl::LoopLock lock(impl.loop);
    {
        // Linking other clients' streams needs the link factory; a client that cannot see it
        // may not record other applications.
        std::lock_guard guard(impl.m_lock);
        const bool mayLink = std::any_of(impl.globals.begin(), impl.globals.end(), [](auto &g) {
            return g.second->kind == Kind::factory &&
                   prop(g.second->props, PW_KEY_FACTORY_NAME) == "link-factory";
        });
        if (!mayLink)
            return kAudioHardwareIllegalOperationError;
    }

    auto tap = std::make_shared<Impl::Tap>();
    tap->impl = &impl;
    tap->description = description;
    tap->ring = std::make_unique<CaptureSlotRing>(kTapSlots, kTapFramesPerSlot, kTapChannels);
    tap->nodeName = "corvella-tap-" + description.uuid.toString(QUuid::WithoutBraces).toStdString();
    const std::string displayName =
        description.name.isEmpty() ? std::string(Product::kName) : description.name.toStdString();
    double rate;
    {
        std::lock_guard guard(impl.m_lock);
        rate = impl.graphRate;
    }

    pw_properties *props = pw_properties_new(
        PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Capture", PW_KEY_MEDIA_ROLE, kOwnRole,
        PW_KEY_MEDIA_NAME, displayName.c_str(), PW_KEY_NODE_NAME, tap->nodeName.c_str(),
        PW_KEY_NODE_DESCRIPTION, displayName.c_str(), PW_KEY_NODE_DONT_RECONNECT, "true",
        PW_KEY_NODE_AUTOCONNECT, "false", "stream.dont-remix", "true", nullptr);
    pw_properties_setf(props, PW_KEY_NODE_RATE, "1/%u", uint32_t(rate));
    tap->stream = pw_stream_new(impl.core, displayName.c_str(), props);
    if (!tap->stream)
        return kAudioHardwareUnspecifiedError;
    pw_stream_add_listener(tap->stream, &tap->streamListener, &kTapStreamEvents, tap.get());

    uint8_t buffer[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
    spa_audio_info_raw info{};
    info.format = SPA_AUDIO_FORMAT_F32;
    info.rate = uint32_t(rate);
    info.channels = kTapChannels;
    info.position[0] = SPA_AUDIO_CHANNEL_FL;
    info.position[1] = SPA_AUDIO_CHANNEL_FR;
    const spa_pod *params[1] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info)};
    const int result = pw_stream_connect(
        tap->stream, PW_DIRECTION_INPUT, PW_ID_ANY,
        pw_stream_flags(PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_RT_PROCESS), params, 1);
    if (result < 0) {
        impl.teardownTap(*tap);
        return kAudioHardwareUnspecifiedError;
    }
    {
        std::lock_guard guard(impl.m_lock);
        tap->id = impl.allocateID();
        impl.taps[tap->id] = tap;
    }
    outTapID = tap->id;
    impl.requestReconcile();
    return kAudioHardwareNoError;
}

OSStatus PipeWireAudioHardware::destroyProcessTap(AudioObjectID tapID)
{
    Impl &impl = *m_impl;
    if (!impl.loop)
        return kAudioHardwareBadObjectError;
    std::shared_ptr<Impl::Tap> tap;
    std::vector<std::shared_ptr<Impl::IOProc>> stopped;
    {
        Impl::LoopLock lock(impl.loop);
        {
            std::lock_guard guard(impl.m_lock);
            auto it = impl.taps.find(tapID);
            if (it == impl.taps.end())
                return kAudioHardwareBadObjectError;
            tap = it->second;
            impl.taps.erase(it);
        }
        {
            std::lock_guard guard(impl.m_procLock);
            if (tap->activeProc) {
                tap->activeProc->running = false;
                stopped.push_back(tap->activeProc);
            }
            tap->activeProc.reset();
        }
        impl.teardownTap(*tap);
    }
    for (auto &proc : stopped) {
        if (!proc->queue->isCurrent())
            proc->queue->sync([] {});
    }
    return kAudioHardwareNoError;
}

OSStatus PipeWireAudioHardware::createAggregateDevice(const AggregateDeviceDescription &description,
                                                      AudioObjectID &outDeviceID)
{
    if (!isConnected())
        return kAudioHardwareNotRunningError;
    std::lock_guard guard(m_impl->m_lock);
    std::shared_ptr<Impl::Tap> tap;
    for (const auto &subTap : description.taps) {
        for (const auto &[id, candidate] : m_impl->taps) {
            if (candidate->description.uuid == QUuid(subTap.uid))
                tap = candidate;
        }
    }
    if (!tap)
        return kAudioHardwareBadObjectError;
    const AudioObjectID id = m_impl->allocateID();
    m_impl->aggregates[id] = Impl::Aggregate{id, description, tap};
    outDeviceID = id;
    return kAudioHardwareNoError;
}

OSStatus PipeWireAudioHardware::destroyAggregateDevice(AudioObjectID device)
{
    std::vector<std::shared_ptr<Impl::IOProc>> procs;
    {
        std::lock_guard guard(m_impl->m_lock);
        if (!m_impl->aggregates.erase(device))
            return kAudioHardwareBadObjectError;
        for (auto it = m_impl->procs.begin(); it != m_impl->procs.end();) {
            if (it->second->device == device) {
                procs.push_back(it->second);
                it = m_impl->procs.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto &proc : procs) {
        proc->running = false;
        if (!proc->queue->isCurrent())
            proc->queue->sync([] {});
    }
    return kAudioHardwareNoError;
}

OSStatus PipeWireAudioHardware::createIOProc(AudioObjectID device,
                                             std::shared_ptr<SerialQueue> queue,
                                             IOProcCallback callback, IOProcID &outProcID)
{
    if (!queue || !callback)
        return kAudioHardwareIllegalOperationError;
    std::lock_guard guard(m_impl->m_lock);
    if (!m_impl->aggregates.contains(device))
        return kAudioHardwareBadDeviceError;
    auto proc = std::make_shared<Impl::IOProc>();
    proc->id = m_impl->nextHandle++;
    proc->device = device;
    proc->queue = std::move(queue);
    proc->callback = std::make_shared<IOProcCallback>(std::move(callback));
    m_impl->procs[proc->id] = proc;
    outProcID = proc->id;
    return kAudioHardwareNoError;
}

OSStatus PipeWireAudioHardware::deviceStart(AudioObjectID device, IOProcID procID)
{
    std::shared_ptr<Impl::Tap> tap;
    std::shared_ptr<Impl::IOProc> proc;
    {
        std::lock_guard guard(m_impl->m_lock);
        auto a = m_impl->aggregates.find(device);
        auto p = m_impl->procs.find(procID);
        if (a == m_impl->aggregates.end() || p == m_impl->procs.end() ||
            p->second->device != device)
            return kAudioHardwareBadObjectError;
        tap = a->second.tap.lock();
        proc = p->second;
    }
    if (!tap || !isConnected())
        return kAudioHardwareNotRunningError;
    {
        Impl::LoopLock lock(m_impl->loop);
        if (tap->failed || !tap->stream)
            return kAudioHardwareNotRunningError;
        {
            std::lock_guard guard(m_impl->m_procLock);
            tap->activeProc = proc;
        }
        proc->running = true;
        tap->primed = false;
        tap->delivering = true;
        pw_stream_set_active(tap->stream, true);
    }
    return kAudioHardwareNoError;
}

OSStatus PipeWireAudioHardware::deviceStop(AudioObjectID device, IOProcID procID)
{
    std::shared_ptr<Impl::Tap> tap;
    std::shared_ptr<Impl::IOProc> proc;
    {
        std::lock_guard guard(m_impl->m_lock);
        auto a = m_impl->aggregates.find(device);
        auto p = m_impl->procs.find(procID);
        if (a == m_impl->aggregates.end() || p == m_impl->procs.end() ||
            p->second->device != device)
            return kAudioHardwareBadObjectError;
        tap = a->second.tap.lock();
        proc = p->second;
    }
    proc->running = false;
    if (tap) {
        tap->delivering = false;
        std::lock_guard guard(m_impl->m_procLock);
        if (tap->activeProc == proc)
            tap->activeProc.reset();
    }
    if (!proc->queue->isCurrent())
        proc->queue->sync([] {});
    return kAudioHardwareNoError;
}

OSStatus PipeWireAudioHardware::destroyIOProc(AudioObjectID device, IOProcID procID)
{
    std::shared_ptr<Impl::IOProc> proc;
    {
        std::lock_guard guard(m_impl->m_lock);
        auto p = m_impl->procs.find(procID);
        if (p == m_impl->procs.end() || p->second->device != device)
            return kAudioHardwareBadObjectError;
        proc = p->second;
        m_impl->procs.erase(p);
    }
    proc->running = false;
    if (!proc->queue->isCurrent())
        proc->queue->sync([] {});
    return kAudioHardwareNoError;
}

bool PipeWireAudioHardware::supportsBundleIDTaps() const
{
    return true;
}

} // namespace corvella
