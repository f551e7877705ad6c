/*
 * Calls a render callback at the pace of the monotonic clock from a thread of its own. start()
 * fixes an origin, run() renders towards the present, and each position follows from that origin
 * and the frames rendered so far. m_state decides who may render: a refused mayRender() turns
 * bridging into handingOver, and run() then renders up to that cycle and sets idle. A missed
 * deadline sets expired instead, which keeps refusing streams until stop() resets it.
 */
#include "platform/pipewire/OutputBridge.h"
#include "platform/pipewire/PipeWireStreamFormat.h"

#include <algorithm>
#include <cmath>

namespace corvella {

namespace {

constexpr int64_t kNsPerSecond = 1'000'000'000;
// A timeline further than this from now is not where the graph stopped (never begun, or another
// clock): the bridge goes on from now instead.
constexpr int64_t kMaxTimelineDistanceNs = kNsPerSecond;

bool nearNow(int64_t ns, int64_t now)
{
    return ns > 0 && std::abs(ns - now) < kMaxTimelineDistanceNs;
}

} // namespace

OutputBridge::~OutputBridge()
{
    stop();
}

void OutputBridge::start(const OutputDriver::RenderCallback *render, uint32_t channels, double rate,
                         int64_t fromNs, std::chrono::steady_clock::time_point deadline,
                         std::function<void()> expired)
{
    // A bridge that handed over or expired leaves a thread that is finished but still joinable,
    // and assigning to a joinable std::thread would terminate the program.
    stop();
    m_render = render;
    m_rate = rate > 0 ? rate : 48000;
    const int64_t now = PipeWireStreamFormat::monotonicNow();
    m_fromNs = nearNow(fromNs, now) ? fromNs : now;
    m_rendered = 0;
    m_buffers.assign(channels, std::vector<float>(kBlockFrames));
    m_pointers.clear();
    for (auto &buffer : m_buffers)
        m_pointers.push_back(buffer.data());
    m_expired = std::move(expired);
    m_stopRequested = false;
    m_state.store(State::bridging, std::memory_order_release);
    m_thread = std::thread([this, deadline] { run(deadline); });
}

int64_t OutputBridge::stop()
{
    m_stopRequested = true;
    if (m_thread.joinable())
        m_thread.join();
    // Comes after the join, so m_rendered no longer changes; a completed hand-over has already set
    // idle and yields 0.
    const bool wasBridging = m_state.exchange(State::idle) != State::idle;
    return wasBridging ? positionNs() : 0;
}

bool OutputBridge::mayRender(int64_t cycleNs)
{
    State state = m_state.load(std::memory_order_acquire);
    if (state == State::idle)
        return true;
    if (state == State::bridging) {
        // Stored before the exchange, so run() finds the time in place once it sees handingOver.
        m_handOverNs.store(cycleNs, std::memory_order_relaxed);
        m_state.compare_exchange_strong(state, State::handingOver, std::memory_order_acq_rel);
    }
    return false;
}

void OutputBridge::run(std::chrono::steady_clock::time_point deadline)
{
    const auto period = std::chrono::nanoseconds(int64_t(kBlockFrames * 1e9 / m_rate));
    while (!m_stopRequested.load()) {
        State state = m_state.load(std::memory_order_acquire);
        if (state == State::handingOver) {
            // Up to the first cycle the stream plays, which then renders itself.
            const int64_t now = PipeWireStreamFormat::monotonicNow();
            const int64_t at = m_handOverNs.load(std::memory_order_relaxed);
            renderUntil(nearNow(at, now) ? at : now);
            m_state.store(State::idle, std::memory_order_release);
            return;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            // Fails if mayRender() asked for the hand-over meanwhile; the next turn then serves
            // it, deadline or not.
            if (m_state.compare_exchange_strong(state, State::expired)) {
                if (m_expired)
                    m_expired();
                return;
            }
            continue;
        }
        renderUntil(PipeWireStreamFormat::monotonicNow());
        std::this_thread::sleep_for(period);
    }
}

void OutputBridge::renderUntil(int64_t untilNs)
{
    // Whole blocks while they fit, the last one as long as it takes to reach the time.
    while (positionNs() < untilNs && !m_stopRequested.load()) {
        // Rounding up guarantees progress and overshoots by less than a frame. With 10 ms owed at
        // 48000 Hz, a block of 256 goes first; the 4666667 ns left then round up to 225 frames.
        const auto owed = uint64_t(std::ceil(double(untilNs - positionNs()) * m_rate / 1e9));
        const auto frames = uint32_t(std::clamp<uint64_t>(owed, 1, kBlockFrames));
        (*m_render)(m_pointers.data(), frames, positionNs());
        m_rendered += frames;
    }
}

int64_t OutputBridge::positionNs() const
{
    // Taken from the total count, so rounding errors do not add up over blocks.
    return m_fromNs + int64_t(std::llround(double(m_rendered) * 1e9 / m_rate));
}

} // namespace corvella
