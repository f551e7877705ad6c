/*
 * Answers the calls of the hardware layer from the state held in Impl, and creates and destroys
 * process taps. Reads and listener changes look objects up under m_lock. Tap creation and
 * destruction first lock the PipeWire loop and then take m_lock or m_procLock for short stretches,
 * so code added here must keep that order. A tap enters the taps map only once its stream is
 * connected, and leaves it before the stream is torn down. Changes to a tap's membership are
 * stored first and then followed by a reconcile request.
 */
#include "platform/pipewire/PipeWireHardwareImpl.h"

#include "support/Product.h"
#include "support/SerialQueue.h"

#include <algorithm>
#include <cstring>

namespace corvella {

// The public face

PipeWireAudioHardware::PipeWireAudioHardware(std::chrono::milliseconds timeout)
    : m_impl(std::make_unique<Impl>())
{
    // No result is taken from connect(), so a caller learns through isConnected() whether it
    // worked.
    m_impl->connect(timeout);
}

PipeWireAudioHardware::~PipeWireAudioHardware()
{
    // Runs while m_impl is still whole; an earlier explicit shutdown() makes this a second call,
    // which is allowed.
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

// Gives null while there is no connection, whereas threadLoop() hands out its pointer without that
// check. A caller must therefore test the core each time and not keep it across a connection loss.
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
    // atof gives 0 for text that is not a number, so a node without a usable rate takes the
    // graph's.
    format.sampleRate = std::atof(prop(node->props, "audio.rate").c_str());
    if (format.sampleRate <= 0)
        format.sampleRate = m_impl->graphRate;
    // The channels a source offers are its output ports.
    const std::string nodeID = std::to_string(node->id);
    // Properties are text, so the node's id is compared as a string. A source with two output
    // ports counts as 2 channels; its input ports are passed over.
    for (const auto &[id, global] : m_impl->globals) {
        if (global->kind == GlobalKind::port && prop(global->props, PW_KEY_NODE_ID) == nodeID &&
            prop(global->props, PW_KEY_PORT_DIRECTION) == "out")
            ++format.channels;
    }
    // Used only when no output port was found: a property of "6" then gives 6, and text without a
    // number gives 0 and so falls through to stereo.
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
    // Observers and property listeners draw from the same counter, so a token from one map does
    // not turn up in another.
    const ObserverToken token = m_impl->nextHandle++;
    // Held through a shared_ptr, so whoever copies the pointer can still call the function after
    // its token has been removed.
    m_impl->sinkObservers[token] = std::make_shared<std::function<void()>>(std::move(observer));
    return token;
}

void PipeWireAudioHardware::removeDefaultSinkObserver(ObserverToken token)
{
    // Erases the entry and drains nothing, unlike removePropertyListener(). An unknown token has
    // no effect.
    std::lock_guard guard(m_impl->m_lock);
    m_impl->sinkObservers.erase(token);
}

PipeWireAudioHardware::ObserverToken
PipeWireAudioHardware::addConnectionLossObserver(std::function<void(bool)> observer)
{
    std::lock_guard guard(m_impl->m_lock);
    const ObserverToken token = m_impl->nextHandle++;
    m_impl->lossObservers[token] = std::make_shared<std::function<void(bool)>>(std::move(observer));
    return token;
}

void PipeWireAudioHardware::removeConnectionLossObserver(ObserverToken token)
{
    std::lock_guard guard(m_impl->m_lock);
    m_impl->lossObservers.erase(token);
}

PipeWireAudioHardware::ObserverToken
PipeWireAudioHardware::addConnectionRestoredObserver(std::function<void()> observer)
{
    std::lock_guard guard(m_impl->m_lock);
    const ObserverToken token = m_impl->nextHandle++;
    m_impl->restoredObservers[token] = std::make_shared<std::function<void()>>(std::move(observer));
    return token;
}

void PipeWireAudioHardware::removeConnectionRestoredObserver(ObserverToken token)
{
    std::lock_guard guard(m_impl->m_lock);
    m_impl->restoredObservers.erase(token);
}

bool PipeWireAudioHardware::canSeeAudioSources() const
{
    if (!isConnected())
        return false;
    std::lock_guard guard(m_impl->m_lock);
    // The permission is inferred from what the registry shows: one node with input streams is
    // enough, and with none visible the answer is false whatever the cause.
    for (const auto &[id, global] : m_impl->globals) {
        if (global->kind == GlobalKind::node &&
            hasInputStreams(prop(global->props, PW_KEY_MEDIA_CLASS)))
            return true;
    }
    return false;
}

// Builds the whole value just to measure it, through the same propertyBytes() that
// getPropertyData() uses. The lock is released between the two calls, so a list may have changed
// its length by the time it is read.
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

// Looks the id up among devices, then aggregates, then taps. An id found with a selector it does
// not serve gives the unknown-property error, while an id found nowhere gives the bad-object
// error. The output is cleared first, so a failed call leaves no old string behind.
OSStatus PipeWireAudioHardware::getStringPropertyData(AudioObjectID object,
                                                      const AudioObjectPropertyAddress &address,
                                                      std::optional<QString> &outString)
{
    std::lock_guard guard(m_impl->m_lock);
    outString.reset();
    const uint32_t selector = address.selector;
    if (const auto *device = m_impl->deviceByID(object)) {
        if (selector == kAudioDevicePropertyDeviceUID) {
            // The UID is the node's name, the same string nodeNameOfDevice() returns.
            outString = QString::fromStdString(prop(device->props, PW_KEY_NODE_NAME));
            return kAudioHardwareNoError;
        }
        if (selector == kAudioObjectPropertyName) {
            // Takes the first of the three that is not empty. If all are empty the call still
            // succeeds with no string set, so the caller must check the optional as well as the
            // status.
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
        // Derived from the new process list under the same lock, so nobody holding m_lock sees the
        // pids of one membership beside the processes of another.
        it->second->listedPids = m_impl->pidsOf(description.processes);
    }
    // Requested once the new membership is in place and m_lock has been released.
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
    // Checked under the same lock that stores the listener, so the object cannot leave the maps in
    // between.
    if (object != kAudioObjectSystemObject && !m_impl->deviceByID(object) &&
        !m_impl->taps.contains(object) && !m_impl->aggregates.contains(object))
        return kAudioHardwareBadObjectError;
    const PropertyListenerRegistration registration = m_impl->nextHandle++;
    // Of the address only the selector is kept, and removal compares just that, the object and the
    // queue.
    m_impl->listeners[registration] =
        Impl::Listener{object, address.selector, std::move(queue),
                       std::make_shared<PropertyListener>(std::move(listener))};
    outRegistration = registration;
    return kAudioHardwareNoError;
}

// The lock is dropped before the queue is drained, because a listener running there may itself be
// waiting for m_lock. When called from the queue itself the drain is skipped, since it would wait
// for its own caller to finish.
OSStatus PipeWireAudioHardware::removePropertyListener(AudioObjectID object,
                                                       const AudioObjectPropertyAddress &address,
                                                       const std::shared_ptr<SerialQueue> &queue,
                                                       PropertyListenerRegistration registration)
{
    {
        std::lock_guard guard(m_impl->m_lock);
        auto it = m_impl->listeners.find(registration);
        // The registration alone is not enough: if object, selector or queue differs, nothing is
        // erased and the listener stays active.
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
    // Held until the method returns, since PipeWire requires the loop locked around stream calls
    // from other threads. m_lock is taken only in the short scopes below and is not held while the
    // stream is connected.
    Impl::LoopLock lock(impl.loop);
    {
        // Linking other clients' streams needs the link factory; a client that cannot see it
        // may not record other applications.
        std::lock_guard guard(impl.m_lock);
        const bool mayLink = std::any_of(impl.globals.begin(), impl.globals.end(), [](auto &g) {
            return g.second->kind == GlobalKind::factory &&
                   prop(g.second->props, PW_KEY_FACTORY_NAME) == "link-factory";
        });
        if (!mayLink)
            return kAudioHardwareIllegalOperationError;
    }

    auto tap = std::make_shared<Impl::Tap>();
    // A plain back pointer, so the tap must not be used after Impl is gone.
    tap->impl = &impl;
    tap->description = description;
    // Allocated in full before the stream is connected, because the ring's producer never
    // allocates: kTapSlots * kTapFramesPerSlot * kTapChannels floats.
    tap->ring = std::make_unique<CaptureSlotRing>(kTapSlots, kTapFramesPerSlot, kTapChannels);
    tap->nodeName = "corvella-tap-" + description.uuid.toString(QUuid::WithoutBraces).toStdString();
    {
        std::lock_guard guard(impl.m_lock);
        tap->rate = impl.graphRate;
        tap->listedPids = impl.pidsOf(description.processes);
    }
    // On failure the tap has no id and is in no map yet, so tearing it down is all the undoing
    // needed, and outTapID stays untouched.
    if (!impl.connectTapStream(*tap, tap->rate)) {
        impl.teardownTap(*tap);
        return kAudioHardwareUnspecifiedError;
    }
    {
        std::lock_guard guard(impl.m_lock);
        // The id is given and the tap published in one locked step, so a lookup finds either a
        // connected tap or none.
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
    // Without a loop there is nothing to lock and no tap can have been made, so the id cannot be
    // valid.
    if (!impl.loop)
        return kAudioHardwareBadObjectError;
    // Declared outside the locked scope so that the tap, with its ring, outlives its removal from
    // the map and lasts until delivery has been stopped below.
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
                // The procedure is marked as stopped and detached from the tap before the stream
                // goes away; the copy in stopped keeps it alive for stopDelivery().
                tap->activeProc->running = false;
                stopped.push_back(tap->activeProc);
            }
            tap->activeProc.reset();
        }
        impl.teardownTap(*tap);
    }
    // Comes after the loop lock and m_procLock are released, so a callback still at work that
    // needs either one is not blocked by this thread.
    for (auto &proc : stopped)
        Impl::stopDelivery(*proc);
    return kAudioHardwareNoError;
}

bool PipeWireAudioHardware::supportsBundleIDTaps() const
{
    // A fixed answer that needs no connection; the bundle ids themselves travel in the
    // TapDescription.
    return true;
}

} // namespace corvella
