/*
 * Hands audio from the calling thread to a serial queue, where the file is written and finished.
 * write() takes a slot under m_stateLock, copies the buffer and queues a job that writes the copy
 * and gives the slot back. Counters, flags and the finish result are shared under that lock, while
 * the file itself is kept to the queue's jobs. close() turns new buffers away first and then
 * queues the finishing behind the writes already there.
 */
#include "engine/QueuedFileWriter.h"

#include "audio/AudioError.h"
#include "support/LocalizedError.h"
#include "support/Product.h"
#include "support/SerialQueue.h"
#include "support/Text.h"

namespace corvella {

// The URL is read from m_file because `file` has been moved from by then; this relies on m_file
// being declared before m_url.
QueuedFileWriter::QueuedFileWriter(std::unique_ptr<AudioFile> file, int maxPendingBuffers)
    : m_queue(std::make_shared<SerialQueue>(QString::fromLatin1(Product::kBundleIdentifier) +
                                            QStringLiteral(".file-writer"))),
      m_file(std::move(file)), m_maxPendingBuffers(maxPendingBuffers),
      m_url(m_file ? m_file->url() : QUrl())
{
}

QueuedFileWriter::~QueuedFileWriter()
{
    // Pending writes hold the writer, so none is left; finishing the file here, before the
    // queue goes, keeps a close that is still queued from completing ahead of the file.
    m_file.reset();
}

// Test and set happen under one lock, so of two threads failing together one gets true. The flag
// is never cleared.
bool QueuedFileWriter::claimReport()
{
    std::lock_guard lock(m_stateLock);
    if (m_reportedFailure)
        return false;
    m_reportedFailure = true;
    return true;
}

void QueuedFileWriter::releaseSlot()
{
    std::lock_guard lock(m_stateLock);
    if (m_pendingBuffers > 0)
        --m_pendingBuffers;
}

void QueuedFileWriter::write(const PcmBuffer &buffer, const FailureCallback &failure)
{
    uint64_t silenceBefore = 0;
    {
        std::unique_lock lock(m_stateLock);
        if (m_closed)
            return;
        // With a bound of 24 and 24 pending, a 512-frame buffer adds 512 to m_droppedFrames; the
        // next accepted buffer takes the total and resets it to 0.
        if (m_pendingBuffers >= m_maxPendingBuffers) {
            m_droppedFrames += buffer.frameLength();
            if (m_reportedFailure)
                return;
            m_reportedFailure = true;
            // Unlocked before the callback, which may call close() or pendingBuffers(): both take
            // this non-recursive mutex.
            lock.unlock();
            if (failure)
                failure(Text::tr("Recording stopped because writing could not keep up."));
            return;
        }
        ++m_pendingBuffers;
        silenceBefore = std::exchange(m_droppedFrames, 0);
    }

    std::shared_ptr<PcmBuffer> copy = copyBuffer(buffer);
    if (!copy) {
        // No job will run for this buffer, so its slot is given back here.
        releaseSlot();
        if (claimReport() && failure)
            failure(Text::tr("Recording failed while preparing audio for writing."));
        return;
    }

    m_queue->async([self = shared_from_this(), copy = std::move(copy), silenceBefore, failure] {
        self->writeOnQueue(*copy, silenceBefore, failure);
        self->releaseSlot();
    });
}

void QueuedFileWriter::writeOnQueue(const PcmBuffer &copy, uint64_t silenceBefore,
                                    const FailureCallback &failure)
{
    // The lock is released before a write is queued, so close() can get its job in first; the file
    // is then gone.
    if (!m_file)
        return;
    try {
        if (silenceBefore > 0) {
            constexpr uint32_t kSilenceFrames = 4096;
            auto silence = PcmBuffer::create(copy.format(), kSilenceFrames);
            // 10000 dropped frames are written as 4096, 4096 and 1808.
            for (uint64_t left = silenceBefore; silence && left > 0;) {
                const auto n = uint32_t(std::min<uint64_t>(left, kSilenceFrames));
                silence->setFrameLength(n);
                m_file->write(*silence);
                left -= n;
            }
        }
        m_file->write(copy);
    } catch (...) {
        const QString message = Text::tr("Recording failed while writing the file.") +
                                QLatin1Char(' ') +
                                asSentence(describeReason(std::current_exception()));
        if (claimReport() && failure)
            failure(message);
    }
}

void QueuedFileWriter::close(std::function<void()> completion)
{
    {
        std::lock_guard lock(m_stateLock);
        m_closed = true;
    }
    // Jobs still waiting behind this one will find no file and only give back their slots.
    if (m_queue->isCurrent()) {
        finishOnQueue();
        if (completion)
            completion();
        return;
    }
    // The job holds the writer: were the caller's reference the last, the file would be
    // finished by the destructor on the caller's thread while this completion ran ahead of it.
    m_queue->async([self = shared_from_this(), completion = std::move(completion)] {
        self->finishOnQueue();
        if (completion)
            completion();
    });
}

void QueuedFileWriter::finishOnQueue()
{
    // A second close keeps the first one's result.
    if (!m_file)
        return;
    std::optional<QString> failure;
    try {
        m_file->finish();
    } catch (...) {
        failure = Text::tr("The recording “%1” could not be completed.").arg(m_url.fileName()) +
                  QLatin1Char(' ') + asSentence(describeReason(std::current_exception()));
    }
    m_file.reset();
    std::lock_guard lock(m_stateLock);
    m_finishFailure = std::move(failure);
}

// Also empty before the file has been finished, so it tells success only after the completion.
std::optional<QString> QueuedFileWriter::finishFailure() const
{
    std::lock_guard lock(m_stateLock);
    return m_finishFailure;
}

std::shared_ptr<PcmBuffer> QueuedFileWriter::copyBuffer(const PcmBuffer &buffer)
{
    // Qualified, since the bare name would find this member and recurse.
    return corvella::copyBuffer(buffer);
}

// Includes the buffer being written, whose slot is returned afterwards.
int QueuedFileWriter::pendingBuffers() const
{
    std::lock_guard lock(m_stateLock);
    return m_pendingBuffers;
}

bool QueuedFileWriter::isClosed() const
{
    std::lock_guard lock(m_stateLock);
    return m_closed;
}

} // namespace corvella
