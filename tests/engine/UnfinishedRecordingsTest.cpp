/*
 * Checks that repairUnfinishedRecordings brings back recordings whose writer stopped early and
 * leaves other files as they are. Each test fills a temporary folder with a known sine tone
 * through AudioFile, then makes the files unfinished, either by writing smaller sizes into a
 * finished header or by killing a child process in the middle of writing. It then runs the repair
 * on the whole folder and compares the names it returns, the bytes on disk and the decoded audio.
 * The tone's known frequency and amplitude show whether the regained audio is the audio that was
 * recorded.
 */
#include "engine/UnfinishedRecordings.h"

#include "audio/AudioFile.h"
#include "engine/RecordingFormat.h"
#include "support/KilledWriter.h"

#include "AudioAnalysis.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <numbers>

using namespace corvella;

namespace {

constexpr double kRate = 48000;
constexpr double kTone = 1000;
constexpr float kAmplitude = 0.5f;

// The caller's `frame` is both the sine's phase and the running total. Advancing it here keeps the
// tone continuous from one buffer to the next, without which the amplitude check would see breaks.
void writeTone(AudioFile &file, uint64_t &frame, uint32_t frames)
{
    auto buffer = PcmBuffer::create(*AudioFormat::standard(kRate, 2), frames);
    buffer->setFrameLength(frames);
    for (uint32_t c = 0; c < 2; ++c)
        for (uint32_t i = 0; i < frames; ++i)
            buffer->floatChannelData()[c][i] =
                kAmplitude *
                float(std::sin(2 * std::numbers::pi * kTone * double(frame + i) / kRate));
    file.write(*buffer);
    frame += frames;
}

// Writes whole buffers of 4096 frames, so the length is rounded up: 2 seconds ask for 96000 frames
// and give 24 buffers, 98304 frames. The AudioFile is destroyed on return, and the callers rely on
// the file being finished by then.
void record(const QString &path, RecordingFormat format, double seconds)
{
    AudioFile file(QUrl::fromLocalFile(path), fileSettings(format, kRate, 2));
    uint64_t frame = 0;
    while (frame < uint64_t(seconds * kRate))
        writeTone(file, frame, 4096);
}

// Records until the process is killed, as a crash leaves a file.
struct KilledRecording {
    uint64_t written;          // when the kill was sent
    uint64_t writtenAtTheKill; // when it landed
};

// The child's loop has no end of its own; only the kill stops it. It reports a count after the
// write returns, so a buffer still being written is not in either result, which is why the caller
// allows 4096 frames more.
KilledRecording recordAndKill(const QString &path, RecordingFormat format, uint64_t killAfter)
{
    KilledRecording result{};
    result.written = test::writeInChildAndKill(
        killAfter,
        [&](const test::ReportWritten &report) {
            AudioFile file(QUrl::fromLocalFile(path), fileSettings(format, kRate, 2));
            for (uint64_t frame = 0;;) {
                writeTone(file, frame, 4096);
                report(frame);
            }
        },
        &result.writtenAtTheKill);
    return result;
}

// Gives 0 for a file that cannot be decoded as well as for one without audio.
size_t decodedFrames(const QString &path)
{
    const auto audio = e2e::decodeAudioFile(path);
    return audio ? audio->frameCount() : 0;
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Makes a finished PCM file's header claim only `frames` frames, as a crash leaves it.
void putHeaderBehind(const QString &path, uint32_t frames)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    // The two formats differ in byte order and in the name of the audio chunk: RIFF sizes are
    // little-endian, AIFF sizes big-endian. `put` follows this flag for each size it writes.
    const bool wave = bytes.startsWith("RIFF");
    const qsizetype chunk = bytes.indexOf(wave ? "data" : "SSND");
    ASSERT_GT(chunk, 0);
    auto put = [&](qsizetype at, uint32_t value) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = char(wave ? value >> (8 * i) : value >> (8 * (3 - i)));
    };
    // A stereo frame takes 4 bytes here. The SSND chunk also counts its 8 bytes of offset and
    // block size, so 48000 frames give 192000 for WAV and 192008 for AIFF.
    put(chunk + 4, frames * 4 + (wave ? 0 : 8));
    // The outer size leaves out the file's first 8 bytes. With the WAV data chunk at byte 36 and
    // 48000 frames it is 36 + 8 + 192000 - 8 = 192036.
    put(4, uint32_t(chunk + 8 + frames * 4 + (wave ? 0 : 8) - 8));
    // AIFF states the frame count a second time, in COMM: after 4 bytes of name, 4 of size and 2
    // of channel count, hence the 10.
    if (!wave)
        put(bytes.indexOf("COMM") + 10, frames);
    // readAll left the position at the end, so without the seek the bytes would be appended. The
    // length stays the same: the audio beyond the claimed frames is still on disk.
    file.seek(0);
    file.write(bytes);
}

const QString kName = QStringLiteral("Recording 2026-12-19 at 03.04.05");

} // namespace

TEST(UnfinishedRecordings, GivesAPcmFileWhoseHeaderIsBehindAHeaderForAllItsAudio)
{
    for (RecordingFormat format : {RecordingFormat::wav, RecordingFormat::aiff}) {
        SCOPED_TRACE(rawValue(format).toStdString());
        QTemporaryDir dir;
        const QString name = kName + '.' + rawValue(format);
        const QString path = dir.filePath(name);
        record(path, format, 2);
        const QByteArray finished = contents(path);
        // The header now claims 48000 of the 98304 frames. The decoder believes it, which the next
        // line confirms before the repair is tried.
        putHeaderBehind(path, 48000);
        ASSERT_EQ(decodedFrames(path), 48000u);

        EXPECT_EQ(repairUnfinishedRecordings(QUrl::fromLocalFile(dir.path())), QStringList{name});
        EXPECT_EQ(contents(path), finished) << "the header is not the one a finished file has";
        // A second run must find nothing to do, or a repaired file would be reported again each
        // time.
        EXPECT_TRUE(repairUnfinishedRecordings(QUrl::fromLocalFile(dir.path())).isEmpty());
    }
}

TEST(UnfinishedRecordings, RepairsEveryKindOfRecordingWhoseProcessWasKilled)
{
    struct Case {
        RecordingFormat format;
        bool needsRepair;
        uint64_t lostAtMost; // frames at the end that may not be reachable after the repair
    };
    const Case cases[] = {
        {RecordingFormat::wav, true, 0},
        {RecordingFormat::aiff, true, 0},
        {RecordingFormat::m4a, true, 72000}, // the fragment being made, about a second
        // Valid as they are, up to the last frame or page on disk.
        {RecordingFormat::flac, false, 2 * 4096},
        {RecordingFormat::opus, false, 24000}, // the page being filled, a quarter second
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(rawValue(c.format).toStdString());
        QTemporaryDir dir;
        const QString name = kName + '.' + rawValue(c.format);
        const QString path = dir.filePath(name);
        // 164000 frames, about 3.4 seconds, so that even the format with the largest allowed loss
        // keeps well over a second of audio to measure.
        const auto [written, writtenAtTheKill] = recordAndKill(path, c.format, 3 * 48000 + 20000);
        ASSERT_GE(written, 3u * 48000);

        const QStringList repaired = repairUnfinishedRecordings(QUrl::fromLocalFile(dir.path()));
        EXPECT_EQ(repaired, c.needsRepair ? QStringList{name} : QStringList{});
        const auto audio = e2e::decodeAudioFile(path);
        ASSERT_TRUE(audio);
        EXPECT_GE(audio->frameCount() + c.lostAtMost, written);
        EXPECT_LE(audio->frameCount(), writtenAtTheKill + 4096); // and the buffer being written
        // Measured near the end, since that is the part a repair has to regain. At least 144000
        // frames were written and at most 72000 may be lost, so subtracting 48000 cannot wrap
        // below zero while the bound above holds.
        EXPECT_NEAR(e2e::toneAmplitude(audio->channels[0], 48000, kTone,
                                       audio->frameCount() - 48000, 24000),
                    kAmplitude, 0.02);
        // A "moof" box heads each fragment of a fragmented MP4; a repaired file is expected to be
        // an ordinary one.
        if (c.format == RecordingFormat::m4a)
            EXPECT_FALSE(contents(path).contains("moof")) << "still fragmented";
        // The repair must leave no temporary file behind and must keep the recording's name.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{name});
    }
}

TEST(UnfinishedRecordings, LeavesAloneWhatIsNotAnUnfinishedRecordingOfOurs)
{
    QTemporaryDir dir;
    QTemporaryDir outside;
    const QString folder = dir.filePath("Recordings");
    QDir().mkpath(folder);
    // Claims 24000 of the 49152 frames written, so each of these files would be repaired if
    // nothing but its header counted.
    auto behind = [](const QString &path) {
        record(path, RecordingFormat::wav, 1);
        putHeaderBehind(path, 24000);
    };
    // Someone else's name.
    behind(QDir(folder).filePath("take.wav"));
    // A link out of the folder, and a second name of a file elsewhere.
    const QString elsewhere = outside.filePath("elsewhere.wav");
    behind(elsewhere);
    QFile::link(elsewhere, QDir(folder).filePath(kName + ".wav"));
    const QString linked = outside.filePath("linked.wav");
    behind(linked);
    // A hard link, made with the system call because QFile::link makes symbolic links on Linux.
    // Writing through this name would change the file outside the folder.
    ASSERT_EQ(::link(QFile::encodeName(linked).constData(),
                     QFile::encodeName(QDir(folder).filePath(kName + " (2).wav")).constData()),
              0);
    // A chunk after the audio: not the layout the recorder writes.
    const QString chunked = QDir(folder).filePath(kName + " (3).wav");
    behind(chunked);
    {
        QFile file(chunked);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // The claimed audio ends at 44 + 96000 = 96044. The new chunk overwrites the old audio
        // there, and the resize cuts off what remains of it, leaving the chunk as the file's last
        // 12 bytes.
        file.seek(44 + 24000 * 4);
        file.write(QByteArray("LIST\x04\0\0\0INFO", 12));
        file.resize(44 + 24000 * 4 + 12);
    }
    // A finished recording.
    record(QDir(folder).filePath(kName + " (4).aiff"), RecordingFormat::aiff, 1);
    // A recording that is being written right now.
    const QString live = QDir(folder).filePath(kName + " (5).wav");
    // Stays open until the end of the test, so the file still has its writer while the repair
    // runs.
    AudioFile writing(QUrl::fromLocalFile(live), fileSettings(RecordingFormat::wav, kRate, 2));
    uint64_t frame = 0;
    for (int i = 0; i < 5; ++i)
        writeTone(writing, frame, 4096);

    const QStringList untouched{elsewhere, linked, chunked, live};
    // Taken after the last write to `live`, so any difference found later comes from the repair.
    std::vector<QByteArray> before;
    for (const QString &path : untouched)
        before.push_back(contents(path));
    EXPECT_TRUE(repairUnfinishedRecordings(QUrl::fromLocalFile(folder)).isEmpty());
    for (qsizetype i = 0; i < untouched.size(); ++i)
        EXPECT_TRUE(contents(untouched[i]) == before[size_t(i)]) << untouched[i].toStdString();
    // Still the short count: the header of the file behind the symbolic link was not brought up to
    // date.
    EXPECT_EQ(decodedFrames(elsewhere), 24000u);
}
