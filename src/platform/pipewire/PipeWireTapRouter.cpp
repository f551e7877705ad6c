#include "platform/pipewire/PipeWireHardwareImpl.h"
#include "platform/pipewire/PipeWireStreamFormat.h"

#include "capture/Workspace.h"
#include "support/SerialQueue.h"

#include <QDebug>

#include <spa/param/audio/raw.h>

#include <algorithm>

namespace corvella {

namespace {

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

// Reconciling taps with the graph: a snapshot of the mirror, the routes each tap wants in it
// (TapRoutePlan), and the links and moves that make the graph so.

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
    std::vector<std::shared_ptr<Tap>> current;
    bool needBundles = false;
    {
        std::lock_guard guard(m_lock);
        for (auto &[id, tap] : taps) {
            current.push_back(tap);
            if (!tap->description.bundleIDs.isEmpty())
                needBundles = true;
        }
    }
    if (current.empty())
        return;
    const GraphSnapshot graph = snapshotGraph(needBundles);
    for (auto &tap : current) {
        if (hasFailed(*tap)) {
            abandonRoutes(*tap);
            continue;
        }
        const std::optional<TapRoutes> routes = planFor(*tap, graph);
        if (!routes)
            continue; // not ready: keep what exists
        applyLinks(*tap, *routes);
        // Muted only once in the driver group: a stream moved to our private sink before would
        // take the tap with it onto that sink's driver, and both would move again.
        if (tap->grouped)
            applyMutes(*tap, *routes);
    }
}

GraphSnapshot PipeWireAudioHardware::Impl::snapshotGraph(bool withDesktopIDs)
{
    GraphSnapshot graph;
    graph.ownPid = ownPid;
    {
        std::lock_guard guard(m_lock);
        for (const auto &[id, global] : globals) {
            if (global->kind == GlobalKind::port)
                graph.ports.push_back({id, global->props});
            else if (global->kind == GlobalKind::node &&
                     prop(global->props, PW_KEY_MEDIA_CLASS) == "Stream/Output/Audio")
                graph.streams.push_back(
                    {id, pidOfNode(*global), global->props, std::nullopt, std::nullopt});
        }
    }
    if (!withDesktopIDs)
        return graph;
    std::set<int32_t> pids;
    for (const auto &stream : graph.streams)
        pids.insert(stream.pid);
    std::lock_guard guard(m_lookupLock);
    // A process whose streams are all gone is forgotten, so a later process with its pid is
    // looked up anew.
    std::erase_if(desktopIDs, [&](const auto &entry) { return !pids.contains(entry.first); });
    for (auto &stream : graph.streams) {
        if (stream.pid < 1)
            continue;
        if (auto it = desktopIDs.find(stream.pid); it != desktopIDs.end()) {
            stream.desktopID = it->second.own;
            stream.ownerDesktopID = it->second.owner;
        } else {
            lookUpDesktopID(stream.pid);
        }
    }
    return graph;
}

void PipeWireAudioHardware::Impl::lookUpDesktopID(int32_t pid)
{
    // Reading /proc and the desktop entries takes milliseconds: never on the loop, which carries
    // the audio's delivery. The answer comes back through another reconcile.
    if (!lookupsPending.insert(pid).second)
        return;
    lookupQueue->async([this, pid] {
        auto workspace = defaultWorkspace();
        auto idOf = [&](int32_t of) {
            const auto app = workspace->runningApplication(of);
            return app ? app->bundleIdentifier : std::nullopt;
        };
        DesktopIDs ids;
        ids.own = idOf(pid);
        // A child process (a browser's audio service, a player started by a script) belongs to
        // the application that started it.
        const int32_t owner = workspace->responsiblePID(pid);
        ids.owner = owner > 0 && owner != pid ? idOf(owner) : ids.own;
        {
            std::lock_guard guard(m_lookupLock);
            lookupsPending.erase(pid);
            desktopIDs[pid] = std::move(ids);
        }
        requestReconcile();
    });
}

std::optional<TapRoutes> PipeWireAudioHardware::Impl::planFor(const Tap &tap,
                                                              const GraphSnapshot &graph) const
{
    TapRouteRequest request;
    {
        std::lock_guard guard(m_lock);
        if (tap.failed || tap.nodeID == SPA_ID_INVALID)
            return std::nullopt;
        request.captureNode = tap.nodeID;
        request.kind = tap.description.kind;
        request.bundleIDs = tap.description.bundleIDs;
        request.pids = tap.listedPids;
    }
    return planTapRoutes(graph, request);
}

void PipeWireAudioHardware::Impl::applyLinks(Tap &tap, const TapRoutes &routes)
{
    // Links that went away or are no longer wanted.
    for (auto it = tap.links.begin(); it != tap.links.end();) {
        if (it->second->dead || !routes.links.contains(it->first)) {
            spa_hook_remove(&it->second->listener);
            pw_proxy_destroy(it->second->proxy);
            it = tap.links.erase(it);
        } else {
            ++it;
        }
    }
    for (const auto &ports : routes.links) {
        if (tap.links.contains(ports))
            continue;
        uint32_t outNode = 0, inNode = tap.nodeID;
        {
            std::lock_guard guard(m_lock);
            auto port = globals.find(ports.first);
            if (port == globals.end())
                continue;
            outNode = idProp(port->second->props, PW_KEY_NODE_ID);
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
        link->tap = &tap;
        link->ports = ports;
        link->proxy = proxy;
        pw_proxy_add_listener(proxy, &link->listener, &kLinkProxyEvents, link.get());
        tap.links[ports] = std::move(link);
    }
    noteLinks(tap);
}

void PipeWireAudioHardware::Impl::noteLinks(Tap &tap)
{
    // An application that quit has no streams, so nothing links it: until it is back, the audio
    // its tap misses was never played, not lost. The times are when we learn of it, a moment
    // after the graph changed (see framesAbsentBefore).
    const int64_t now = std::max<int64_t>(PipeWireStreamFormat::monotonicNow(), 1);
    const int64_t since = tap.unlinkedSince.load(std::memory_order_relaxed);
    if (tap.links.empty() && since == 0) {
        tap.unlinkedSince.store(now, std::memory_order_release);
    } else if (!tap.links.empty() && since != 0) {
        // A reader that sees the absence closed sees where it began and ended.
        tap.lastUnlinkedFrom.store(since, std::memory_order_relaxed);
        tap.lastUnlinkedTo.store(now, std::memory_order_release);
        tap.unlinkedSince.store(0, std::memory_order_release);
    }
}

void PipeWireAudioHardware::Impl::applyMutes(Tap &tap, const TapRoutes &routes)
{
    // Muting: tapped streams move to a private sink while tapped, and back afterwards.
    std::set<uint32_t> wantMoved;
    if (tap.description.muteBehavior == TapDescription::MuteBehavior::mutedWhenTapped)
        wantMoved.insert(routes.muteMembers.begin(), routes.muteMembers.end());
    for (auto it = tap.moved.begin(); it != tap.moved.end();) {
        if (!wantMoved.contains(it->first)) {
            restoreMoved(tap, it->first, it->second);
            it = tap.moved.erase(it);
        } else {
            ++it;
        }
    }
    for (uint32_t node : wantMoved) {
        if (tap.moved.contains(node))
            continue;
        ensureMuteSink(tap, routes.positions);
        if (!tap.muteSink)
            break;
        std::optional<MetadataValue> earlier;
        {
            std::lock_guard guard(m_lock);
            if (auto it = metadata.find({node, "target.object"}); it != metadata.end())
                earlier = it->second;
        }
        tap.moved[node] = earlier;
        setTarget(node, MetadataValue{"", tap.muteSinkName});
    }
}

void PipeWireAudioHardware::Impl::ensureMuteSink(Tap &tap, const std::string &positions)
{
    if (tap.muteSink || !core)
        return;
    tap.muteSinkName = std::string(kMuteSinkPrefix) +
                       tap.description.uuid.toString(QUuid::WithoutBraces).toStdString();
    ownSinkNames.insert(tap.muteSinkName);
    // The session manager stores a volume for every sink under the first of role, application
    // and node name it finds: our one role keeps that to a single entry instead of one per
    // recording, and the restore flags ask session managers that read them to store nothing.
    pw_properties *props = pw_properties_new(
        "factory.name", "support.null-audio-sink", PW_KEY_NODE_NAME, tap.muteSinkName.c_str(),
        PW_KEY_NODE_DESCRIPTION, tap.description.name.toStdString().c_str(), PW_KEY_MEDIA_CLASS,
        "Audio/Sink/Internal", PW_KEY_MEDIA_ROLE, kOwnRole, PW_KEY_NODE_PASSIVE, "true",
        PW_KEY_OBJECT_LINGER, "false", "monitor.channel-volumes", "true", "state.restore-props",
        "false", "state.restore-target", "false", nullptr);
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

void PipeWireAudioHardware::Impl::clearStaleRoutes()
{
    // A stream routed to a private sink that no longer exists was left so by a run that ended
    // without putting it back (a crash): it goes back to the session manager's choice. Asked
    // with a full mirror, so the sink of another running instance is seen and left alone.
    std::vector<uint32_t> stale;
    {
        std::lock_guard guard(m_lock);
        for (const auto &[key, value] : metadata) {
            if (key.second == "target.object" && value.value.starts_with(kMuteSinkPrefix) &&
                !ownSinkNames.contains(value.value) && !nodeByName(value.value))
                stale.push_back(key.first);
        }
    }
    for (uint32_t subject : stale)
        setTarget(subject, std::nullopt);
}

bool PipeWireAudioHardware::Impl::hasFailed(const Tap &tap) const
{
    std::lock_guard guard(m_lock);
    return tap.failed;
}

void PipeWireAudioHardware::Impl::abandonRoutes(Tap &tap)
{
    // A tap whose own stream failed records nothing: what it moved goes back to where it played,
    // so the application is heard again instead of playing into our private sink.
    for (const auto &[node, earlier] : tap.moved)
        restoreMoved(tap, node, earlier);
    tap.moved.clear();
    for (auto &[ports, link] : tap.links) {
        spa_hook_remove(&link->listener);
        pw_proxy_destroy(link->proxy);
    }
    tap.links.clear();
    if (tap.muteSink) {
        spa_hook_remove(&tap.muteSinkListener);
        pw_proxy_destroy(tap.muteSink);
        tap.muteSink = nullptr;
    }
    if (!tap.reportedLost) {
        tap.reportedLost = true;
        qWarning("%s: the capture stream failed; its source is no longer recorded",
                 tap.nodeName.c_str());
        notifyTapEnded(tap);
    }
}

void PipeWireAudioHardware::Impl::notifyTapEnded(const Tap &tap)
{
    // The aggregate devices that hold the tap no longer live: whoever records from them hears
    // of it and can say what was lost.
    std::vector<AudioObjectID> devices;
    {
        std::lock_guard guard(m_lock);
        for (const auto &[id, aggregate] : aggregates)
            if (aggregate.tap.lock().get() == &tap)
                devices.push_back(id);
    }
    for (AudioObjectID device : devices)
        notify(kAudioDevicePropertyDeviceIsAlive, device);
}

void PipeWireAudioHardware::Impl::releaseGraphObjects(Tap &tap)
{
    // The daemon is gone and took our links, sink and stream with it, and the moves with its
    // metadata: only our proxies remain to be freed.
    tap.moved.clear();
    for (auto &[ports, link] : tap.links) {
        spa_hook_remove(&link->listener);
        pw_proxy_destroy(link->proxy);
    }
    tap.links.clear();
    if (tap.muteSink) {
        spa_hook_remove(&tap.muteSinkListener);
        pw_proxy_destroy(tap.muteSink);
        tap.muteSink = nullptr;
    }
    if (tap.stream) {
        spa_hook_remove(&tap.streamListener);
        pw_stream_destroy(tap.stream);
        tap.stream = nullptr;
    }
    std::lock_guard guard(m_lock);
    tap.nodeID = SPA_ID_INVALID;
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

} // namespace corvella
