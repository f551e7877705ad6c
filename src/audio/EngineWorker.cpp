#include "audio/EngineWorker.h"

#include "audio/NodeTap.h"
#include "audio/PlayerNode.h"
#include "support/RealtimePriority.h"

#include <algorithm>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace corvella {

namespace {

// Below the delivery of taps' cycles and PipeWire's data thread, above every normal thread.
constexpr int kWorkerPriority = 50;

} // namespace

struct EngineWorker::State {
    int event = -1;
    // Set by the first wake after a pass began; later wakes before the next pass write nothing.
    std::atomic<bool> wakePending{false};
    std::atomic<bool> quit{false};
    std::thread::id threadID;
    // Held for a whole pass, callbacks included; recursive so that a callback may remove its
    // own tap.
    std::recursive_mutex passMutex;
    std::vector<std::weak_ptr<PlayerNode>> players;
    std::vector<std::shared_ptr<NodeTap>> taps;
    std::mutex jobsMutex;
    std::vector<std::function<void()>> jobs;

    ~State()
    {
        if (event >= 0)
            ::close(event);
    }

    void pass()
    {
        std::vector<std::function<void()>> pending;
        {
            std::lock_guard lock(jobsMutex);
            pending.swap(jobs);
        }
        for (auto &job : pending)
            job();

        std::lock_guard lock(passMutex);
        auto tapsNow = taps;
        for (auto &tap : tapsNow)
            tap->deliver();
        std::erase_if(players, [](const auto &p) { return p.expired(); });
        auto playersNow = players;
        for (auto &weak : playersNow)
            if (auto player = weak.lock())
                player->finishPlayedBuffers();
    }
};

EngineWorker::EngineWorker() : m_state(std::make_shared<State>())
{
    m_state->event = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    m_thread = std::thread(&EngineWorker::run, m_state);
    m_state->threadID = m_thread.get_id();
}

EngineWorker::~EngineWorker()
{
    m_state->quit.store(true);
    wake();
    if (isCurrent())
        m_thread.detach();
    else
        m_thread.join();
}

void EngineWorker::run(const std::shared_ptr<State> &state)
{
    // A microphone's tapped buffers pass through here on their way to their players, due in the
    // next cycle.
    raiseToRealtimePriority(kWorkerPriority);
    pollfd fd{state->event, POLLIN, 0};
    while (!state->quit.load()) {
        // The timeout is a safety net only; every producer wakes the worker.
        ::poll(&fd, 1, 100);
        uint64_t count;
        [[maybe_unused]] auto r = ::read(state->event, &count, sizeof count);
        // Cleared before the pass, so that a wake that comes while it runs is not lost; the
        // exchange also makes visible what was handed over before a wake that wrote nothing.
        state->wakePending.exchange(false, std::memory_order_acq_rel);
        state->pass();
    }
    state->pass();
}

void EngineWorker::wake()
{
    if (m_state->wakePending.exchange(true, std::memory_order_acq_rel))
        return;
    const uint64_t one = 1;
    [[maybe_unused]] auto r = ::write(m_state->event, &one, sizeof one);
}

void EngineWorker::post(std::function<void()> job)
{
    {
        std::lock_guard lock(m_state->jobsMutex);
        m_state->jobs.push_back(std::move(job));
    }
    wake();
}

void EngineWorker::addPlayer(const std::shared_ptr<PlayerNode> &player)
{
    std::lock_guard lock(m_state->passMutex);
    m_state->players.push_back(player);
}

void EngineWorker::addTap(const std::shared_ptr<NodeTap> &tap)
{
    std::lock_guard lock(m_state->passMutex);
    m_state->taps.push_back(tap);
}

void EngineWorker::removeTap(const std::shared_ptr<NodeTap> &tap)
{
    tap->removed.store(true);
    std::lock_guard lock(m_state->passMutex);
    std::erase(m_state->taps, tap);
}

bool EngineWorker::isCurrent() const
{
    return std::this_thread::get_id() == m_state->threadID;
}

} // namespace corvella
