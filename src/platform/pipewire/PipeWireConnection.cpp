#include "platform/pipewire/PipeWireHardwareImpl.h"

#include "platform/pipewire/PipeWireLibrary.h"
#include "support/Product.h"
#include "support/SerialQueue.h"

#include <algorithm>
#include <cerrno>

#include <sys/resource.h>

namespace corvella {

namespace {

// A recording waits through the absence: every moment between the service's return and our next
// attempt is audio missing from it, and an attempt on a socket that is not there costs nothing.
constexpr std::chrono::milliseconds kFirstReconnectDelay{100};
constexpr std::chrono::milliseconds kLastReconnectDelay{500};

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
    pw_loop *l = pw_thread_loop_get_loop(loop);
    reconcileEvent = pw_loop_add_event(l, onReconcileEvent, this);
    reconnectTimer = pw_loop_add_timer(l, onReconnectTimer, this);
    const std::string appID = Product::kBundleIdentifier;
    // The real-time client set-up: the data thread, which renders the output and takes the
    // taps' cycles, runs at real-time priority where the system allows it (directly or through
    // RTKit), so a loaded machine does not make it miss cycles. Loading it also renices the
    // calling thread, which keeps its own level.
    errno = 0;
    const int niceLevel = ::getpriority(PRIO_PROCESS, 0);
    const bool niceKnown = errno == 0;
    context =
        pw_context_new(l,
                       pw_properties_new(PW_KEY_CONFIG_NAME, "client-rt.conf", PW_KEY_APP_NAME,
                                         Product::kName, PW_KEY_APP_ID, appID.c_str(), nullptr),
                       0);
    if (niceKnown)
        ::setpriority(PRIO_PROCESS, 0, niceLevel);
    if (!context)
        return;
    if (pw_thread_loop_start(loop) != 0)
        return;
    LoopLock lock(loop);
    if (!attachCore()) {
        // The service may start later: keep trying in the background.
        scheduleReconnect(kFirstReconnectDelay);
        return;
    }
    // The first round trip brings the globals (and binds them); the second their full info.
    const auto half = timeout / 2;
    if (roundtrip(half) && roundtrip(half))
        clearStaleRoutes();
    serviceConnection = ++connections;
}

bool PipeWireAudioHardware::Impl::attachCore()
{
    const std::string appID = Product::kBundleIdentifier;
    core = pw_context_connect(
        context,
        pw_properties_new(PW_KEY_APP_NAME, Product::kName, PW_KEY_APP_ID, appID.c_str(), nullptr),
        0);
    if (!core)
        return false;
    pendingSeq = doneSeq = -1;
    connected = true;
    pw_core_add_listener(core, &coreListener, &kCoreEvents, this);
    registry = pw_core_get_registry(core, PW_VERSION_REGISTRY, 0);
    pw_registry_add_listener(registry, &registryListener, &kRegistryEvents, this);
    return true;
}

void PipeWireAudioHardware::Impl::detachCore()
{
    if (registry) {
        spa_hook_remove(&registryListener);
        pw_proxy_destroy(reinterpret_cast<pw_proxy *>(registry));
        registry = nullptr;
    }
    if (core) {
        spa_hook_remove(&coreListener);
        // The drivers destroyed their streams on this core when told of the loss.
        pw_core_disconnect(core);
        core = nullptr;
    }
}

// The daemon went away (loop thread). Everything it held is gone: say so at once, keep the taps
// as our own objects, and reconnect; taps get new streams on the new connection.
void PipeWireAudioHardware::Impl::connectionLost()
{
    if (shutDown || !core)
        return;
    std::vector<std::shared_ptr<Tap>> current;
    {
        std::lock_guard guard(m_lock);
        for (auto &[id, tap] : taps)
            current.push_back(tap);
    }
    for (auto &tap : current)
        releaseGraphObjects(*tap);
    // The drivers' streams go before their core does: destroying one after it double-frees.
    notifyConnectionLoss(true);
    clearMirror();
    detachCore();
    restoreSeq = -1;
    serviceConnection = 0;
    notify(kAudioHardwarePropertyServiceRunning);
    scheduleReconnect(kFirstReconnectDelay);
}

void PipeWireAudioHardware::Impl::tryReconnect()
{
    if (shutDown || core)
        return;
    if (!attachCore()) {
        scheduleReconnect(std::min(reconnectDelay * 2, kLastReconnectDelay));
        return;
    }
    std::vector<std::shared_ptr<Tap>> current;
    {
        std::lock_guard guard(m_lock);
        for (auto &[id, tap] : taps)
            current.push_back(tap);
    }
    // A stream that failed as the daemon went is made anew with the others.
    for (auto &tap : current) {
        const bool made = connectTapStream(*tap, tap->rate);
        std::lock_guard guard(m_lock);
        tap->failed = !made;
        tap->reportedLost = false;
    }
    requestReconcile();
    restoreRoundsLeft = 2;
    restoreSeq = pw_core_sync(core, PW_ID_CORE, 0);
}

// A round trip of a new connection came back (loop thread): after the last, the mirror holds the
// whole graph, and whoever waited for the service hears that it is back.
void PipeWireAudioHardware::Impl::connectionRestoredStep()
{
    if (--restoreRoundsLeft > 0) {
        restoreSeq = pw_core_sync(core, PW_ID_CORE, 0);
        return;
    }
    restoreSeq = -1;
    clearStaleRoutes();
    serviceConnection = ++connections;
    std::vector<std::shared_ptr<std::function<void()>>> observers;
    {
        std::lock_guard guard(m_lock);
        for (const auto &[token, observer] : restoredObservers)
            observers.push_back(observer);
    }
    for (const auto &observer : observers)
        (*observer)();
    notify(kAudioHardwarePropertyServiceRunning);
}

void PipeWireAudioHardware::Impl::scheduleReconnect(std::chrono::milliseconds delay)
{
    if (!reconnectTimer)
        return;
    reconnectDelay = delay;
    timespec value{};
    value.tv_sec = delay.count() / 1000;
    value.tv_nsec = std::max<long>(1, long(delay.count() % 1000) * 1000000L);
    pw_loop_update_timer(pw_thread_loop_get_loop(loop), reconnectTimer, &value, nullptr, false);
}

void PipeWireAudioHardware::Impl::onReconnectTimer(void *data, uint64_t)
{
    auto *self = static_cast<Impl *>(data);
    if (self->core && !self->connected)
        self->connectionLost();
    else
        self->tryReconnect();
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
        notifyConnectionLoss(false);
        // Let the daemon act on what was just asked before the connection goes.
        if (core && connected)
            roundtrip(std::chrono::milliseconds(1000));
    }
    for (auto &proc : stopped)
        stopDelivery(*proc);
    // A lookup under way signals the loop when it ends.
    lookupQueue->sync([] {});
    pw_thread_loop_stop(loop);
    {
        std::lock_guard guard(m_lock);
        for (auto &[id, global] : globals)
            destroyProxy(*global);
        globals.clear();
        defaultMetadata = nullptr;
        connected = false;
    }
    detachCore();
    if (context) {
        pw_context_destroy(context);
        context = nullptr;
    }
    if (reconcileEvent)
        pw_loop_destroy_source(pw_thread_loop_get_loop(loop), reconcileEvent);
    if (reconnectTimer)
        pw_loop_destroy_source(pw_thread_loop_get_loop(loop), reconnectTimer);
    reconcileEvent = reconnectTimer = nullptr;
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
        if (seq == self->restoreSeq && !self->shutDown)
            self->connectionRestoredStep();
    }
}

void PipeWireAudioHardware::Impl::onCoreError(void *data, uint32_t id, int, int res, const char *)
{
    auto *self = static_cast<Impl *>(data);
    if (id == PW_ID_CORE && res == -EPIPE) {
        self->connected = false;
        pw_thread_loop_signal(self->loop, false);
        // Not from inside the core's own callback: the core is destroyed there.
        self->scheduleReconnect(std::chrono::milliseconds(0));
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

} // namespace corvella
