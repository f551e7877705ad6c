#pragma once

#include <functional>

class QThreadPool;

namespace corvella {

// Starts `job` on `pool`, before its waiting jobs of a lower `priority` (the pool's queue order,
// as QThreadPool::start takes it). The hand-off to the pool and the end of the job are declared
// to ThreadSanitizer, which cannot see Qt's own queue and wait (they are locked inside Qt). Any
// thread.
void startBackgroundJob(QThreadPool &pool, std::function<void()> job, int priority);

// Waits until `pool` has no job left, at most `timeoutMilliseconds` (-1: no limit); false when
// jobs are still running. Everything the finished jobs did is then visible to the caller.
bool waitForBackgroundJobs(QThreadPool &pool, int timeoutMilliseconds);

} // namespace corvella
