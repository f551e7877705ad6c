#pragma once

#include <QString>

#include <functional>
#include <memory>

namespace corvella {

// A labelled serial queue on a thread of its own: jobs run one at a time, in the order given.
// Destruction runs the jobs already queued and then ends the thread; when the last owner lets go
// of the queue from one of its own jobs, the thread ends after that job instead of being joined.
class SerialQueue {
public:
    explicit SerialQueue(QString label);
    ~SerialQueue();
    SerialQueue(const SerialQueue &) = delete;
    SerialQueue &operator=(const SerialQueue &) = delete;

    const QString &label() const;

    // Queues the job and returns at once. Any thread.
    void async(std::function<void()> job);

    // Runs the job on the queue and returns when it is done; run inline when called from the
    // queue itself, where waiting would never end. Any thread.
    void sync(const std::function<void()> &job);

    // The queue-specific key: true only inside a job of this queue. Any thread.
    bool isCurrent() const;

private:
    struct Impl;
    std::shared_ptr<Impl> m_impl;
};

} // namespace corvella
