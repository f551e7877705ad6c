/*
 * Pins down the plain values around a recording: the ids and equality of sources, the settings and
 * names of the file formats, the names given to new files, and how folders are chosen and shown.
 * The tests do not build on each other. Two places replace HOME, which belongs to the whole
 * process, and put the saved value back afterwards so that other tests see the real one.
 */
#include "engine/RecordingFiles.h"
#include "engine/RecordingFormat.h"
#include "engine/RecordingSource.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace corvella;

TEST(RecordingSource, FollowsTheIdSchemeForEveryKind)
{
    EXPECT_EQ(RecordingSource::systemAudio().id, "system");
    EXPECT_EQ(RecordingSource::systemAudio().name, "System Audio");
    EXPECT_FALSE(RecordingSource::systemAudio().isActive);
    // Without a bundle identifier only the process id is left to tell the application apart, so it
    // goes into the id.
    EXPECT_EQ(RecordingSource::app(812, std::nullopt, "Tool", false).id, "app:pid:812");
    EXPECT_EQ(RecordingSource::app(812, "org.example.player", "Player", true).id,
              "app:org.example.player");
    // Process 9 gets the same id as process 812 above: with a bundle identifier the process id
    // stays out, so an application started again under another one keeps its id.
    EXPECT_EQ(RecordingSource::app(9, "org.example.player", "Player", true).id,
              "app:org.example.player");
    auto mic = RecordingSource::microphone("usb-mic-1", "USB Mic");
    EXPECT_EQ(mic.id, "mic:usb-mic-1");
    EXPECT_TRUE(mic.isActive);
}

TEST(RecordingSource, ComparesAllFieldsWhileSelectionGoesByIdOnly)
{
    auto playing = RecordingSource::app(5, "org.example.a", "A", true);
    auto quiet = RecordingSource::app(5, "org.example.a", "A", false);
    EXPECT_NE(playing, quiet);
    EXPECT_EQ(playing.id, quiet.id);
    // Both stay in the set although their ids match, because the set goes by full equality and the
    // two differ in isActive. Code that wants one entry for each source has to compare ids.
    EXPECT_EQ(QSet<RecordingSource>({playing, quiet}).size(), 2);

    // An absent bundle identifier equals only an absent one.
    EXPECT_NE(RecordingSource::Kind(RecordingSource::App{5, std::nullopt}),
              RecordingSource::Kind(RecordingSource::App{5, QString()}));
    // Equal kinds must have equal hashes, or a QSet could fail to find an element it holds.
    EXPECT_EQ(qHash(RecordingSource::Kind(RecordingSource::App{5, "x"})),
              qHash(RecordingSource::Kind(RecordingSource::App{5, "x"})));
}

TEST(RecordingFormat, ParsesOnlyTheExactRawValues)
{
    // The match is case-sensitive, so "M4A" gives nothing although "m4a" is a format.
    struct Case {
        const char *raw;
        std::optional<RecordingFormat> format;
    } cases[] = {{"m4a", RecordingFormat::m4a},
                 {"wav", RecordingFormat::wav},
                 {"aiff", RecordingFormat::aiff},
                 {"flac", RecordingFormat::flac},
                 {"opus", RecordingFormat::opus},
                 {"M4A", std::nullopt},
                 {"ogg", std::nullopt},
                 {"", std::nullopt},
                 {"mp3", std::nullopt}};
    for (const Case &c : cases)
        EXPECT_EQ(recordingFormatFromRaw(c.raw), c.format) << c.raw;
    // Comparing lists checks the order too, so a format added or moved has to be changed here as
    // well.
    EXPECT_EQ(
        allRecordingFormats(),
        (QList<RecordingFormat>{RecordingFormat::m4a, RecordingFormat::wav, RecordingFormat::aiff,
                                RecordingFormat::flac, RecordingFormat::opus}));
    EXPECT_EQ(displayName(RecordingFormat::m4a), "Normal — smaller files (AAC, .m4a)");
    EXPECT_EQ(displayName(RecordingFormat::aiff), "Uncompressed — very large files (AIFF, .aiff)");
    EXPECT_EQ(displayName(RecordingFormat::flac), "Lossless — large files (FLAC, .flac)");
    EXPECT_EQ(displayName(RecordingFormat::opus), "Compact — small files (Opus, .opus)");
}

TEST(RecordingFormat, GivesAacOrSixteenBitPcmWithTheRightByteOrder)
{
    // The compressed formats set a bit rate and leave the bit depth absent; the PCM ones and FLAC
    // do the reverse.
    auto m4a = fileSettings(RecordingFormat::m4a, 48000, 2);
    EXPECT_EQ(m4a.formatID, 0x61616320u);
    EXPECT_EQ(m4a.encoderBitRate, 256000);
    EXPECT_FALSE(m4a.bitDepth.has_value());
    EXPECT_EQ(m4a.sampleRate, 48000);
    EXPECT_EQ(m4a.channelCount, 2u);

    auto wav = fileSettings(RecordingFormat::wav, 48000, 2);
    auto aiff = fileSettings(RecordingFormat::aiff, 48000, 2);
    // WAV and AIFF share all of these settings and differ only in the byte order checked after the
    // loop.
    for (const auto &pcm : {wav, aiff}) {
        EXPECT_EQ(pcm.formatID, 0x6C70636Du);
        EXPECT_EQ(pcm.bitDepth, 16);
        EXPECT_EQ(pcm.isFloat, false);
        EXPECT_EQ(pcm.isNonInterleaved, false);
        EXPECT_FALSE(pcm.encoderBitRate.has_value());
    }
    EXPECT_EQ(wav.isBigEndian, false);
    EXPECT_EQ(aiff.isBigEndian, true);

    auto flac = fileSettings(RecordingFormat::flac, 48000, 2);
    EXPECT_EQ(flac.formatID, AudioFileSettings::kFormatFlac);
    EXPECT_EQ(flac.bitDepth, 16);
    EXPECT_FALSE(flac.encoderBitRate.has_value());
    auto opus = fileSettings(RecordingFormat::opus, 48000, 2);
    EXPECT_EQ(opus.formatID, AudioFileSettings::kFormatOpus);
    EXPECT_EQ(opus.encoderBitRate, 160000);
    EXPECT_FALSE(opus.bitDepth.has_value());
}

TEST(RecordingFiles, NamesAFileAfterItsStartAndCountsUpOnCollisions)
{
    QTemporaryDir dir;
    const QUrl folder = QUrl::fromLocalFile(dir.path());
    const QDateTime start(QDate(2025, 3, 7), QTime(14, 5, 9));
    // The time is written with dots and every part is padded to two digits, so 14:05:09 becomes
    // 14.05.09.
    const QString base = dir.filePath("Recording 2025-03-07 at 14.05.09");

    EXPECT_EQ(uniqueRecordingURL(start, folder, "m4a").toLocalFile(), base + ".m4a");

    // Another extension does not count as taken.
    QFile(base + ".wav").open(QIODevice::WriteOnly);
    // The same name comes back as before: asking for a name does not reserve it, only a file in
    // the folder makes it taken.
    EXPECT_EQ(uniqueRecordingURL(start, folder, "m4a").toLocalFile(), base + ".m4a");

    QFile(base + ".m4a").open(QIODevice::WriteOnly);
    EXPECT_EQ(uniqueRecordingURL(start, folder, "m4a").toLocalFile(), base + " (2).m4a");
    // The numbers begin at 2 and go up while a name is taken: with the plain name and (2) both
    // there, the next is (3).
    QFile(base + " (2).m4a").open(QIODevice::WriteOnly);
    EXPECT_EQ(uniqueRecordingURL(start, folder, "m4a").toLocalFile(), base + " (3).m4a");
}

TEST(RecordingFiles, DefaultFolderIsCorvellaRecordInTheMusicFolder)
{
    const QString path = defaultRecordingsFolder().toLocalFile();
    EXPECT_TRUE(path.endsWith("/CorvellaRecord")) << path.toStdString();
    EXPECT_TRUE(path.startsWith(QDir::homePath())) << path.toStdString();
}

// Without a music folder of the desktop's, the recordings go below "Music" in the home folder.
TEST(RecordingFiles, DefaultFolderFallsBackToMusicInTheHomeFolder)
{
    // Nothing is put into this home beforehand, so the path has to come out without a Music folder
    // to find.
    QTemporaryDir home;
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("HOME", home.path().toUtf8());
    // An EXPECT and not an ASSERT, because a failed ASSERT would return before HOME is put back.
    EXPECT_EQ(defaultRecordingsFolder().toLocalFile().toStdString(),
              home.filePath("Music/CorvellaRecord").toStdString());
    qputenv("HOME", savedHome);
}

// Fixes the home folder to /home/ann, so that the expected texts do not depend on who runs the
// tests. TearDown also runs after a failed assertion, so HOME is put back in that case too.
class DisplayPath : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_savedHome = qgetenv("HOME");
        qputenv("HOME", "/home/ann");
    }
    void TearDown() override { qputenv("HOME", m_savedHome); }

private:
    QByteArray m_savedHome;
};

TEST_F(DisplayPath, ShowsFoldersBelowHomeOrFromTheRoot)
{
    // The folders are examples and are not created here. "Music/../Takes/./Live" has to be tidied
    // first, which leaves Takes and Live. "/home/anna" begins with the same letters as the home
    // folder but does not lie below it, so it is shown from the root; a plain comparison of
    // prefixes would get this wrong.
    struct Case {
        const char *folder;
        const char *shown;
    } cases[] = {
        {"/home/ann", "~"},
        {"/home/ann/", "~"},
        {"/home/ann/Music/CorvellaRecord", "Music ▸ CorvellaRecord"},
        {"/home/ann/Music/../Takes/./Live", "Takes ▸ Live"},
        {"/Volumes/Audio/Takes", "Volumes ▸ Audio ▸ Takes"},
        {"/home/anna/Rec", "home ▸ anna ▸ Rec"},
        {"/", "/"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(displayPath(QUrl::fromLocalFile(c.folder)), QString::fromUtf8(c.shown))
            << c.folder;
}
