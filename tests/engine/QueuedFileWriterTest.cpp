/*
 * Drives a QueuedFileWriter with numbered ramp buffers and reads the finished file back, so that a
 * lost, reordered or silenced buffer shows in the sample values. The writer's serial queue is the
 * tests' lever: blocking it builds up a backlog, and an empty sync block waits until everything
 * queued before it has run. Failure messages are collected under a lock, because they can come
 * from more than one thread. Files are read after close, when the writer should have finished
 * them. A separate parameterised test covers the buffer copy for interleaved and separate
 * channels.
 */
#include "engine/QueuedFileWriter.h"
#include "audio/AudioFormat.h"
#include "engine/RecordingFormat.h"
#include "support/SerialQueue.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

#include <sndfile.h>

#include <future>
#include <mutex>
#include <thread>

using namespace corvella;
using namespace std::chrono_literals;

namespace {

const QString kBacklog = "Recording stopped because writing could not keep up.";
const QString kPreparing = "Recording failed while preparing audio for writing.";
const QString kWriting = "Recording failed while writing the file.";

// The callback captures this, so a Reports has to outlive the writes it is given to. The mutex
// also rules out copying, which would leave the copy's callback filling the original.
struct Reports {
    std::mutex lock;
    QStringList messages;
    QueuedFileWriter::FailureCallback callback = [this](const QString &message) {
        std::lock_guard guard(lock);
        messages.append(message);
    };
    // Returns a copy taken under the lock, so a test can compare it while the writer may still be
    // appending.
    QStringList all()
    {
        std::lock_guard guard(lock);
        return messages;
    }
};

// Sample `frame` of `channel` of the ramp that buffer `index` carries: distinct per buffer,
// channel and frame, and exact in 16 bits.
float rampSample(int index, uint32_t channel, uint32_t frame)
{
    // Buffer 3, frame 70 gives 3 * 64 + 6 = 198, so 198/32768 on the left and -198/32768 on the
    // right. Indexes up to 511 stay below full scale (511 * 64 + 63 = 32767); a larger one would
    // leave the 16-bit range.
    return float((index * 64 + int(frame % 64)) * (channel == 0 ? 1 : -1)) / 32768.0f;
}

std::shared_ptr<PcmBuffer> rampBuffer(int index, uint32_t frames = 256)
{
    auto buffer = PcmBuffer::create(*AudioFormat::standard(48000, 2), frames);
    buffer->setFrameLength(frames);
    for (uint32_t c = 0; c < 2; ++c)
        for (uint32_t i = 0; i < frames; ++i)
            buffer->floatChannelData()[c][i] = rampSample(index, c, i);
    return buffer;
}

struct WavContents {
    int channels = 0;
    int rate = 0;
    std::vector<float> interleaved;
    // Zero channels means the file did not open; the check avoids dividing by zero.
    size_t frames() const { return channels ? interleaved.size() / size_t(channels) : 0; }
};

// A file that cannot be opened comes back as zero channels and no samples, not as an error.
WavContents readWav(const QString &path)
{
    // libsndfile wants the format field zeroed before a file is opened for reading.
    SF_INFO info{};
    SNDFILE *file = sf_open(path.toLocal8Bit().constData(), SFM_READ, &info);
    WavContents contents;
    if (!file)
        return contents;
    contents.channels = info.channels;
    contents.rate = info.samplerate;
    contents.interleaved.resize(size_t(info.frames) * size_t(info.channels));
    // The count is in frames, so the vector must hold frames times channels floats. A 16-bit value
    // n is read as n/32768, the scale rampSample uses.
    sf_readf_float(file, contents.interleaved.data(), info.frames);
    sf_close(file);
    return contents;
}

class QueuedFileWriterTest : public ::testing::Test {
protected:
    QTemporaryDir folder;
    QString path;
    Reports reports;

    // The backlog test counts on the default bound of 24. The call also sets path, so a test can
    // read path only after it.
    std::shared_ptr<QueuedFileWriter> makeWriter(int bound = 24)
    {
        path = folder.filePath("take.wav");
        auto file = std::make_unique<AudioFile>(QUrl::fromLocalFile(path),
                                                fileSettings(RecordingFormat::wav, 48000, 2));
        return std::make_shared<QueuedFileWriter>(std::move(file), bound);
    }

    // Blocks until close has reported completion. The 20 s limit turns a lost completion into a
    // failure instead of a hang; the fatal assertion leaves just this helper, and the calling test
    // goes on.
    static void closeAndWait(const std::shared_ptr<QueuedFileWriter> &writer)
    {
        std::promise<void> closed;
        writer->close([&] { closed.set_value(); });
        ASSERT_EQ(closed.get_future().wait_for(20s), std::future_status::ready);
    }

    // Holds the writer's queue until the returned promise is fulfilled, as a slow disk would.
    static std::shared_ptr<std::promise<void>> holdQueue(QueuedFileWriter &writer)
    {
        auto release = std::make_shared<std::promise<void>>();
        std::shared_future<void> released = release->get_future().share();
        // The block holds its own copy of the future. If a test ends early and drops the promise
        // unfulfilled, the broken promise also makes the future ready, so the queue does not stay
        // blocked.
        writer.queue()->async([released] { released.wait(); });
        return release;
    }
};

} // namespace

TEST_F(QueuedFileWriterTest, WritesEveryBufferGivenBeforeCloseInOrderAndNoneAfter)
{
    auto writer = makeWriter();
    EXPECT_EQ(writer->queue()->label(), "app.corvella.CorvellaRecord.file-writer");
    EXPECT_EQ(writer->url(), QUrl::fromLocalFile(path));
    for (int i = 0; i < 10; ++i)
        writer->write(*rampBuffer(i), reports.callback);
    closeAndWait(writer);
    writer->write(*rampBuffer(99), reports.callback);
    // Flushes the queue, so that a write wrongly accepted after close would have reached the file
    // before it is read.
    writer->queue()->sync([] {});

    const WavContents wav = readWav(path);
    ASSERT_EQ(wav.channels, 2);
    EXPECT_EQ(wav.rate, 48000);
    ASSERT_EQ(wav.frames(), 10u * 256u);
    // Steps of 37 frames land on seven different ramp values per buffer. Buffer 2, frame 37, right
    // channel is at (2 * 256 + 37) * 2 + 1 = 1099.
    for (int i = 0; i < 10; ++i)
        for (uint32_t f = 0; f < 256; f += 37)
            for (uint32_t c = 0; c < 2; ++c)
                ASSERT_FLOAT_EQ(wav.interleaved[(size_t(i) * 256 + f) * 2 + c], rampSample(i, c, f))
                    << "buffer " << i << " frame " << f;
    EXPECT_TRUE(reports.all().isEmpty());
    EXPECT_EQ(writer->pendingBuffers(), 0);
}

TEST_F(QueuedFileWriterTest, ReportsTheBufferPastTheBacklogOnceAndKeepsItsTimeAsSilence)
{
    auto writer = makeWriter();
    // With the queue held nothing drains, so the pending count is exactly the number of buffers
    // accepted.
    auto release = holdQueue(*writer);
    for (int i = 0; i < 24; ++i)
        writer->write(*rampBuffer(i), reports.callback);
    EXPECT_TRUE(reports.all().isEmpty());
    EXPECT_EQ(writer->pendingBuffers(), 24);

    // The 25th buffer finds 24 pending and is refused. The report is expected before write
    // returns, while the queue is still blocked.
    writer->write(*rampBuffer(24), reports.callback);
    EXPECT_EQ(reports.all(), QStringList{kBacklog});
    for (int i = 25; i < 40; ++i)
        writer->write(*rampBuffer(i), reports.callback);
    EXPECT_EQ(reports.all(), QStringList{kBacklog});

    // The sync returns once the 24 held writes have run, which makes room for buffer 40; without
    // it that write could be refused too.
    release->set_value();
    writer->queue()->sync([] {});
    // Once the disk has caught up, the next buffer follows the dropped ones' silence.
    writer->write(*rampBuffer(40), reports.callback);
    closeAndWait(writer);
    EXPECT_EQ(reports.all(), QStringList{kBacklog});
    const WavContents wav = readWav(path);
    // 25 buffers were accepted (0 to 23, and 40) and 16 dropped (24 to 39): 41 * 256 = 10496
    // frames.
    ASSERT_EQ(wav.frames(), 41u * 256u) << "the accepted buffers and the dropped ones' length";
    EXPECT_FLOAT_EQ(wav.interleaved[(23 * 256 + 5) * 2], rampSample(23, 0, 5));
    for (size_t frame = 24 * 256; frame < 40 * 256; frame += 101)
        ASSERT_EQ(wav.interleaved[frame * 2], 0.0f) << "frame " << frame;
    EXPECT_FLOAT_EQ(wav.interleaved[(40 * 256 + 5) * 2], rampSample(40, 0, 5));
}

TEST_F(QueuedFileWriterTest, ABufferWithoutFloatDataIsReportedAndNeverWritten)
{
    auto writer = makeWriter();
    // Samples in int16 offer no float data to copy, so the failure comes while preparing, before
    // anything is queued. That is why the report and the count are checked without waiting for the
    // queue.
    auto pcm16 = PcmBuffer::create(*AudioFormat::make(CommonFormat::int16, 48000, 2, true), 256);
    pcm16->setFrameLength(256);
    writer->write(*pcm16, reports.callback);
    writer->write(*pcm16, reports.callback);
    EXPECT_EQ(reports.all(), QStringList{kPreparing});
    EXPECT_EQ(writer->pendingBuffers(), 0) << "the reserved slot is given back";
    closeAndWait(writer);
    EXPECT_EQ(readWav(path).frames(), 0u);
}

TEST_F(QueuedFileWriterTest, AWriteErrorIsReportedWithItsDescriptionOnceAndLaterWritesGoOn)
{
    auto writer = makeWriter();
    // A mono buffer does not fit the stereo file: the file refuses it.
    auto mono = PcmBuffer::create(*AudioFormat::standard(48000, 1), 256);
    mono->setFrameLength(256);
    writer->write(*mono, reports.callback);
    writer->write(*mono, reports.callback);
    writer->write(*rampBuffer(3), reports.callback);
    // The file's refusal surfaces when the queued write runs, so the reports are read after close
    // has drained the queue.
    closeAndWait(writer);

    const QStringList all = reports.all();
    ASSERT_EQ(all.size(), 1);
    EXPECT_TRUE(all[0].startsWith(kWriting + " ")) << all[0].toStdString();
    EXPECT_GT(all[0].size(), kWriting.size() + 1) << "the file's own description follows";
    // Unlike buffers dropped for backlog, the two refused mono buffers leave no silence behind:
    // 256 frames, not 768.
    EXPECT_EQ(readWav(path).frames(), 256u) << "the good buffer after the errors was written";
}

TEST_F(QueuedFileWriterTest, ClosingOnItsOwnQueueFinishesTheFileBeforeReturning)
{
    auto writer = makeWriter();
    writer->write(*rampBuffer(0), reports.callback);
    bool completed = false;
    bool completedBeforeReturn = false;
    // Runs close on the writer's own queue, where waiting for another block of that queue would
    // deadlock; close has to finish the file inline.
    writer->queue()->sync([&] {
        writer->close([&] { completed = true; });
        // Taken as soon as close returns, so a completion that ran later would leave it false.
        completedBeforeReturn = completed;
        // The file was released: it is complete on disk already.
        EXPECT_EQ(readWav(path).frames(), 256u);
    });
    EXPECT_TRUE(completedBeforeReturn);
    EXPECT_TRUE(writer->isClosed());
}

TEST_F(QueuedFileWriterTest, AWriterLetGoRightAfterCloseStillFinishesTheFileFirst)
{
    auto writer = makeWriter();
    for (int i = 0; i < 5; ++i)
        writer->write(*rampBuffer(i), reports.callback);
    std::promise<size_t> framesAtCompletion;
    // The completion reads the file itself, which shows its state at that very moment and not some
    // time later.
    writer->close([&, p = path] { framesAtCompletion.set_value(readWav(p).frames()); });
    // Lets go of the test's reference while writes may still be queued; the remaining work has to
    // keep alive whatever it needs.
    writer.reset();
    auto future = framesAtCompletion.get_future();
    ASSERT_EQ(future.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(future.get(), 5u * 256u);
}

TEST_F(QueuedFileWriterTest, AWriterLetGoRightAfterCloseWithNothingQueuedFinishesTheFileFirst)
{
    // Ten seconds of AAC take a while to finish (the last fragments, then the remux), long
    // enough for a completion that ran ahead of the file to see it unfinished.
    path = folder.filePath("take.m4a");
    auto writer = std::make_shared<QueuedFileWriter>(
        std::make_unique<AudioFile>(QUrl::fromLocalFile(path),
                                    fileSettings(RecordingFormat::m4a, 48000, 2)),
        1000);
    // 480 buffers of 1000 frames are 480000 frames, ten seconds at 48000 Hz. The bound of 1000
    // lies above 480, so no buffer is refused however slowly the encoder runs.
    for (int i = 0; i < 480; ++i)
        writer->write(*rampBuffer(i, 1000), reports.callback);
    writer->queue()->sync([] {}); // every write has run and let go of the writer
    std::promise<qint64> sizeAtCompletion;
    writer->close([&, p = path] { sizeAtCompletion.set_value(QFileInfo(p).size()); });
    writer.reset();
    auto future = sizeAtCompletion.get_future();
    ASSERT_EQ(future.wait_for(20s), std::future_status::ready);
    // Whichever thread finished the file, it is done once `reset` has returned.
    EXPECT_EQ(future.get(), QFileInfo(path).size());
    // The intermediate file of the remux must be gone as well.
    EXPECT_FALSE(QFileInfo::exists(path + ".remux.m4a"));
    EXPECT_TRUE(reports.all().isEmpty());
}

TEST_F(QueuedFileWriterTest, TwoThreadsWritingAtOnceLoseNothingWithinTheBound)
{
    auto writer = makeWriter(1000);
    auto produce = [&](int from) {
        for (int i = from; i < from + 50; ++i)
            writer->write(*rampBuffer(i, 64), reports.callback);
    };
    std::thread first(produce, 0);
    std::thread second(produce, 50);
    first.join();
    second.join();
    closeAndWait(writer);
    // Compares the length alone, 100 * 64 = 6400 frames, since the order in which the two threads'
    // buffers interleave is not fixed.
    EXPECT_EQ(readWav(path).frames(), 100u * 64u);
    EXPECT_TRUE(reports.all().isEmpty());
}

struct CopyCase {
    const char *name;
    bool interleaved;
    uint32_t channels;
};

class CopyBufferTest : public ::testing::TestWithParam<CopyCase> {};

TEST_P(CopyBufferTest, CopiesEveryFloatOfEveryChannelBufferWithinTheFrameLength)
{
    const CopyCase c = GetParam();
    auto format = *AudioFormat::make(CommonFormat::float32, 48000, c.channels, c.interleaved);
    // Capacity 300 against a length of 100 shows that the copy is sized by the frames in use, not
    // by the source's capacity.
    auto source = PcmBuffer::create(format, 300);
    source->setFrameLength(100);
    // Interleaved stereo keeps 200 floats in one buffer; separate channels keep 100 in each.
    const uint32_t perBuffer = 100 * (c.interleaved ? c.channels : 1);
    // Float 7 of buffer 1 is 1007.5. The step of 1000 exceeds the 200 floats a buffer holds at
    // most, so no value repeats, and all are exact as floats.
    for (uint32_t b = 0; b < source->channelBufferCount(); ++b)
        for (uint32_t i = 0; i < perBuffer; ++i)
            source->floatChannelData()[b][i] = float(b * 1000 + i) + 0.5f;

    auto copy = QueuedFileWriter::copyBuffer(*source);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->format(), format);
    EXPECT_EQ(copy->frameLength(), 100u);
    EXPECT_EQ(copy->frameCapacity(), 100u);
    ASSERT_EQ(copy->channelBufferCount(), c.interleaved ? 1u : c.channels);
    for (uint32_t b = 0; b < copy->channelBufferCount(); ++b) {
        // The copy needs memory of its own, or a caller refilling its buffer would change audio
        // still waiting to be written.
        EXPECT_NE(copy->floatChannelData()[b], source->floatChannelData()[b]);
        for (uint32_t i = 0; i < perBuffer; ++i)
            ASSERT_EQ(copy->floatChannelData()[b][i], float(b * 1000 + i) + 0.5f);
    }
}

// The case names become part of the test names, which GoogleTest limits to letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Layouts, CopyBufferTest,
                         ::testing::Values(CopyCase{"InterleavedStereo", true, 2},
                                           CopyCase{"SeparateStereo", false, 2},
                                           CopyCase{"SeparateMono", false, 1}),
                         [](const auto &info) { return std::string(info.param.name); });
