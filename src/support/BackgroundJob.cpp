#include "support/BackgroundJob.h"

#include "support/ThreadSanitizer.h"

#include <QThreadPool>

namespace corvella {

namespace {

char s_jobsFinished;

// A job on a pool. Each one is its own hand-off point: everything the starting thread did before
// the start is visible to the job. Its captures are released before the job counts as finished.
class BackgroundJob final : public QRunnable {
public:
    explicit BackgroundJob(std::function<void()> job) : m_job(std::move(job)) {}
    void run() override
    {
        ThreadSanitizer::acquire(this);
        auto job = std::move(m_job);
        job();
        job = nullptr;
        ThreadSanitizer::release(&s_jobsFinished);
    }

private:
    std::function<void()> m_job;
};

} // namespace

void startBackgroundJob(QThreadPool &pool, std::function<void()> job, int priority)
{
    auto *runnable = new BackgroundJob(std::move(job)); // the pool deletes it after run()
    ThreadSanitizer::release(runnable);
    pool.start(runnable, priority);
}

bool waitForBackgroundJobs(QThreadPool &pool, int timeoutMilliseconds)
{
    const bool finished = pool.waitForDone(timeoutMilliseconds);
    ThreadSanitizer::acquire(&s_jobsFinished);
    return finished;
}

} // namespace corvella
