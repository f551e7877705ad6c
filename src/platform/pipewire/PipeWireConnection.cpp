#include "platform/pipewire/PipeWireHardwareImpl.h"

#include "platform/pipewire/PipeWireLibrary.h"
#include "support/Product.h"
#include "support/SerialQueue.h"

#include <cerrno>

namespace corvella {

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

} // namespace corvella
