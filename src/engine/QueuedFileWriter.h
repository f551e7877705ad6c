#pragma once

#include "audio/AudioFile.h"
#include "audio/PcmBuffer.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace corvella {

class SerialQueue;

// Writes copies of the mixed buffers to an audio file on a serial queue of its own, in arrival
// order, so that neither disk nor encoder ever runs on the tap thread. The number of buffers
// waiting for the queue is bounded; past the bound buffers are dropped and the recording is
// failed with one message (at most one report per writer, whatever the failure). What was dropped
// is written as silence of its length before the next buffer that fits, so the audio after it
// keeps its time in the file. Make it with
// `std::make_shared`: each queued write holds the writer until it has run.
class QueuedFileWriter : public std::enable_shared_from_this<QueuedFileWriter> {
public:
    using FailureCallback = std::function<void(const QString &message)>;

    static constexpr int kDefaultMaxPendingBuffers = 24;

    QueuedFileWriter(std::unique_ptr<AudioFile> file,
                     int maxPendingBuffers = kDefaultMaxPendingBuffers);
    ~QueuedFileWriter();
    QueuedFileWriter(const QueuedFileWriter &) = delete;
    QueuedFileWriter &operator=(const QueuedFileWriter &) = delete;

    // Copies the buffer and queues the copy for writing; returns at once. Tap thread.
    void write(const PcmBuffer &buffer, const FailureCallback &failure);

    // Accepts no more buffers and finishes the file once the queued writes are done; the
    // completion, if any, runs on the writer's queue after the file was released (at once,
    // before returning, when called on that queue). Any thread.
    void close(std::function<void()> completion = {});
    // Why the file could not be finished, once the close's completion runs; nothing when it was.
    // Any thread.
    std::optional<QString> finishFailure() const;

    // A deep copy of the buffer, or nullptr when it has no float data or memory is short.
    static std::shared_ptr<PcmBuffer> copyBuffer(const PcmBuffer &buffer);

    const QUrl &url() const { return m_url; }
    int maxPendingBuffers() const { return m_maxPendingBuffers; }
    // Any thread.
    int pendingBuffers() const;
    bool isClosed() const;
    // Where every write and the closing run.
    const std::shared_ptr<SerialQueue> &queue() const { return m_queue; }

private:
    // Sets `reportedFailure` and says whether this caller is the one to report.
    bool claimReport();
    void releaseSlot();
    void writeOnQueue(const PcmBuffer &copy, uint64_t silenceBefore,
                      const FailureCallback &failure);
    void finishOnQueue();

    const std::shared_ptr<SerialQueue> m_queue;
    mutable std::mutex m_stateLock;
    std::unique_ptr<AudioFile> m_file; // touched on m_queue only
    bool m_closed = false;
    int m_pendingBuffers = 0;
    uint64_t m_droppedFrames = 0; // since the last buffer that fitted
    bool m_reportedFailure = false;
    std::optional<QString> m_finishFailure;
    const int m_maxPendingBuffers;
    const QUrl m_url;
};

} // namespace corvella
