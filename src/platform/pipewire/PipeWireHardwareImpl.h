#pragma once

// The private parts of PipeWireAudioHardware, shared by the files that implement its pieces:
// the connection and registry mirror, the tap router and the delivery of taps' cycles.

#include "platform/pipewire/PipeWireAudioHardware.h"

#include "capture/Workspace.h"

#include "platform/pipewire/CaptureSlotRing.h"
#include "platform/pipewire/PipeWireProps.h"
#include "platform/pipewire/TapRoutePlan.h"
#include "platform/pipewire/WakeSignal.h"
#include "support/SerialQueue.h"

#include <pipewire/extensions/metadata.h>
#include <pipewire/pipewire.h>

#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace corvella {

inline constexpr uint32_t kTapChannels = 2;
inline constexpr size_t kTapSlots = 64;
inline constexpr uint32_t kTapFramesPerSlot = 8192;
inline constexpr size_t kMaxWaitingCycles = 8;
inline constexpr double kFallbackRate = 48000;
inline constexpr const char *kOwnRole = "CorvellaRecord";
inline constexpr const char *kMuteSinkPrefix = "corvella-mute-";

struct PipeWireAudioHardware::Impl {
    struct Global {
        Impl *impl = nullptr;
        uint32_t id = 0;
        GlobalKind kind = GlobalKind::other;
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
        // While started, a thread of its own hands the tap's cycles to the callback, woken
        // straight from the data thread; deliveryLock.
        std::mutex deliveryLock;
        std::thread delivery;
        std::shared_ptr<Tap> deliveredTap;
    };

    struct Tap {
        Impl *impl = nullptr;
        AudioObjectID id = 0;
        TapDescription description; // m_lock
        std::string nodeName;
        pw_stream *stream = nullptr;
        spa_hook streamListener{};
        uint32_t nodeID = SPA_ID_INVALID; // m_lock
        bool failed = false;              // m_lock
        bool reportedLost = false;        // loop thread
        bool grouped = false;             // loop thread: in our driver group
        std::unique_ptr<CaptureSlotRing> ring;
        std::atomic<bool> delivering{false};
        // Signalled by the data thread for each cycle it puts in the ring.
        WakeSignal wake;
        // Set by deviceStart: the data thread starts its timeline afresh.
        std::atomic<bool> restartTimeline{true};
        double rate = kFallbackRate;
        // The data thread only: when the last written cycle began, and its length.
        uint64_t lastCycleNs = 0;
        uint32_t lastCycleFrames = 0;
        // Whether a cycle with a known time was delivered yet: the cycles before it are the
        // stream's first, on a driver whose time is not known; nobody could place them.
        bool timedOnce = false;
        // The processes the description listed, by pid, so membership outlives their process
        // objects (a restart of the audio service renumbers them); m_lock.
        std::set<int32_t> listedPids;
        // Loop thread only.
        std::map<std::pair<uint32_t, uint32_t>, std::unique_ptr<Link>> links;
        pw_proxy *muteSink = nullptr;
        spa_hook muteSinkListener{};
        std::string muteSinkName;
        std::map<uint32_t, std::optional<MetadataValue>> moved; // node → its earlier target
        // When the tap had no stream linked, on the monotonic clock of the cycles' times: since
        // when it has none now (0: it has one), and the last such time that ended. Written by the
        // loop thread (noteLinks), read by the delivering queue (framesAbsentBefore).
        std::atomic<int64_t> unlinkedSince{0};
        std::atomic<int64_t> lastUnlinkedFrom{0};
        std::atomic<int64_t> lastUnlinkedTo{0};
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
    spa_source *reconnectTimer = nullptr;
    std::chrono::milliseconds reconnectDelay{0};
    int pendingSeq = -1;
    int doneSeq = -1;
    // A new connection after a loss counts as restored once the daemon answered this many round
    // trips (the globals, then their info); the sequence of the one awaited.
    int restoreSeq = -1;
    int restoreRoundsLeft = 0;
    // Which connection the mirror shows (counted from 1), 0 while the service is away.
    std::atomic<uint32_t> serviceConnection{0};
    uint32_t connections = 0;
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
    std::map<ObserverToken, std::shared_ptr<std::function<void(bool)>>> lossObservers;
    std::map<ObserverToken, std::shared_ptr<std::function<void()>>> restoredObservers;
    AudioObjectID nextID = 2;
    uint64_t nextHandle = 1;
    const int32_t ownPid = int32_t(::getpid());

    std::set<std::string> ownSinkNames; // every private sink this run made; loop thread only
    std::mutex m_procLock;              // Tap::activeProc
    // The desktop-file id of each playing process's application, looked up on a queue of its
    // own; an entry lives while the process has streams. m_lookupLock.
    std::mutex m_lookupLock;
    struct DesktopIDs {
        std::optional<QString> own;   // the process's own application
        std::optional<QString> owner; // the application responsible for it
    };
    std::map<int32_t, DesktopIDs> desktopIDs;
    std::set<int32_t> lookupsPending;
    std::shared_ptr<SerialQueue> lookupQueue =
        std::make_shared<SerialQueue>("corvella.pipewire.lookup");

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
    bool attachCore();
    void detachCore();
    void connectionLost();
    void tryReconnect();
    void scheduleReconnect(std::chrono::milliseconds delay);
    void clearMirror();
    void releaseGraphObjects(Tap &tap);
    void clearStaleRoutes();
    bool hasFailed(const Tap &tap) const;
    void abandonRoutes(Tap &tap);
    std::set<int32_t> pidsOf(const std::vector<AudioObjectID> &processes) const;
    void shutdown();

    // Mirror upkeep (loop thread).
    void addGlobal(uint32_t id, const char *type, const spa_dict *props);
    void removeGlobal(uint32_t id);
    void destroyProxy(Global &global);
    void refreshDerived();
    void setMetadata(uint32_t subject, const char *key, const char *type, const char *value);
    void requestReconcile();
    void reconcile();
    GraphSnapshot snapshotGraph(bool withDesktopIDs);
    void lookUpDesktopID(int32_t pid); // m_lookupLock held
    std::optional<TapRoutes> planFor(const Tap &tap, const GraphSnapshot &graph) const;
    void applyLinks(Tap &tap, const TapRoutes &routes);
    void applyMutes(Tap &tap, const TapRoutes &routes);
    static void noteLinks(Tap &tap);
    static uint64_t framesAbsentBefore(const Tap &tap, uint64_t lostBefore, int64_t cycleTime);
    // Starts the thread that hands the tap's cycles to the procedure (loop locked); stops it
    // and waits for a callback under way, unless called from that callback.
    void startDelivery(const std::shared_ptr<Tap> &tap, const std::shared_ptr<IOProc> &proc);
    static void stopDelivery(IOProc &proc);
    static void deliverCycles(Tap &tap, IOProc &proc);
    static CaptureSlotRing::Slot withItsOwnDate(Tap &tap, const CaptureSlotRing::Slot &slot);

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
    bool connectTapStream(Tap &tap, double rate);
    void teardownTap(Tap &tap);
    void restoreMoved(Tap &tap, uint32_t node, const std::optional<MetadataValue> &earlier);
    void setTarget(uint32_t node, const std::optional<MetadataValue> &value);
    void ensureMuteSink(Tap &tap, const std::string &positions);

    void notify(uint32_t selector, AudioObjectID object = kAudioObjectSystemObject);
    void notifyTapEnded(const Tap &tap);
    void notifyDefaultSink();
    void notifyConnectionLoss(bool reconnecting); // loop locked
    void connectionRestoredStep();                // loop thread

    // PipeWire callbacks.
    static void onCoreInfo(void *data, const pw_core_info *info);
    static void onCoreDone(void *data, uint32_t id, int seq);
    static void onCoreError(void *data, uint32_t id, int seq, int res, const char *message);
    static void onReconnectTimer(void *data, uint64_t expirations);
    static void onGlobal(void *data, uint32_t id, uint32_t permissions, const char *type,
                         uint32_t version, const spa_dict *props);
    static void onGlobalRemove(void *data, uint32_t id);
    static void onNodeInfo(void *data, const pw_node_info *info);
    static void onClientInfo(void *data, const pw_client_info *info);
    static int onMetadataProperty(void *data, uint32_t subject, const char *key, const char *type,
                                  const char *value);
    static void onReconcileEvent(void *data, uint64_t count);
    static void onTapStateChanged(void *data, pw_stream_state old, pw_stream_state state,
                                  const char *error);
    static void onTapParamChanged(void *data, uint32_t id, const spa_pod *param);
    static void onTapProcess(void *data);
    static uint32_t cycleFrames(const pw_buffer &buffer);
    static void deliverCycle(Tap &tap, const pw_buffer &buffer, uint32_t frames,
                             const pw_time &time);
    static uint64_t framesMissedBefore(Tap &tap, uint32_t frames, const pw_time &time);
    static void onLinkRemoved(void *data);
    static void onLinkError(void *data, int seq, int res, const char *message);
    static void onMuteSinkRemoved(void *data);
};

} // namespace corvella
