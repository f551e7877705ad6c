/*
 * Runs jobs one at a time, in the order queued, on a thread of the queue's own. async() appends
 * under the lock and wakes the worker; sync() waits for its job through async(). The worker shares
 * ownership of the state, which therefore outlives a queue destroyed by one of its own jobs.
 */
#include "support/SerialQueue.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace corvella {

namespace {
thread_local const void *t_currentQueue = nullptr;
}

struct SerialQueue::Impl {
    QString label;
    std::mutex lock;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    bool ending = false;
    std::thread thread;

    static void run(std::shared_ptr<Impl> self)
    {
        t_currentQueue = self.get();
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock guard(self->lock);
                self->wake.wait(guard, [&] { return self->ending || !self->jobs.empty(); });
                // Ending counts only once the queue is empty, so jobs already queued still run
                // before the thread exits.
                if (self->jobs.empty())
                    return;
                job = std::move(self->jobs.front());
                self->jobs.pop_front();
            }
            // Run without the lock, so that a job can itself call async().
            job();
        }
    }
};

SerialQueue::SerialQueue(QString label) : m_impl(std::make_shared<Impl>())
{
    m_impl->label = std::move(label);
    m_impl->thread = std::thread(&Impl::run, m_impl);
}

SerialQueue::~SerialQueue()
{
    {
        std::lock_guard guard(m_impl->lock);
        m_impl->ending = true;
    }
    m_impl->wake.notify_one();
    // A thread cannot join itself; detached, it finishes the remaining jobs alone.
    if (isCurrent())
        m_impl->thread.detach();
    else
        m_impl->thread.join();
}

const QString &SerialQueue::label() const
{
    return m_impl->label;
}

void SerialQueue::async(std::function<void()> job)
{
    // Once the lock is released the job may run and let go of this queue's last owner, so the
    // notify goes through an owner of our own, never through this object.
    std::shared_ptr<Impl> impl = m_impl;
    {
        std::lock_guard guard(impl->lock);
        impl->jobs.push_back(std::move(job));
    }
    impl->wake.notify_one();
}

void SerialQueue::sync(const std::function<void()> &job)
{
    // Waiting here for the own thread would never end, so the job runs at once, ahead of those
    // queued.
    if (isCurrent()) {
        job();
        return;
    }
    std::mutex doneLock;
    std::condition_variable doneWake;
    bool done = false;
    async([&] {
        job();
        // Notifying under the lock keeps sync() from returning, and destroying these locals,
        // before the notify is done.
        std::lock_guard guard(doneLock);
        done = true;
        doneWake.notify_one();
    });
    std::unique_lock guard(doneLock);
    doneWake.wait(guard, [&] { return done; });
}

bool SerialQueue::isCurrent() const
{
    return t_currentQueue == m_impl.get();
}

} // namespace corvella
