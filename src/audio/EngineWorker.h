#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace corvella {

class NodeTap;
class PlayerNode;

// The engine's own thread off the render path: it hands tapped audio on, runs the completions
// of played buffers and frees them, and runs the engine's deferred jobs. The render and capture
// threads wake it with an event, never with a lock.
class EngineWorker {
public:
    EngineWorker();
    // Ends the thread after a last pass; from the worker's own thread it is let go instead.
    ~EngineWorker();
    EngineWorker(const EngineWorker &) = delete;
    EngineWorker &operator=(const EngineWorker &) = delete;

    // Asks for a pass soon. Any thread, the render thread included: at most one eventfd write,
    // none when a pass is already asked for.
    void wake();

    // Runs the job on the worker thread, after the current pass. Any thread but render.
    void post(std::function<void()> job);

    // Control thread. Adding and removing wait for a pass in progress, unless called from the
    // worker itself (a callback that removes its own tap).
    void addPlayer(const std::shared_ptr<PlayerNode> &player);
    void addTap(const std::shared_ptr<NodeTap> &tap);
    void removeTap(const std::shared_ptr<NodeTap> &tap);

    bool isCurrent() const;

private:
    struct State;
    static void run(const std::shared_ptr<State> &state);
    std::shared_ptr<State> m_state;
    std::thread m_thread;
};

} // namespace corvella
