// Why a recording file could not be written, as a German user reads it: every sentence of the
// program's own is German; only what the system says in its own words may stay as it says it.
#include "GermanDesktop.h"
#include "audio/AudioError.h"
#include "audio/AudioFile.h"
#include "audio/Signal.h"
#include "engine/RecordingEngineError.h"
#include "engine/RecordingFiles.h"
#include "support/FileSizeLimit.h"
#include "ui/UiSetup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <optional>
#include <sys/resource.h>
#include <system_error>

using namespace corvella;
using corvella::test::FileSizeLimit;
using corvella::test::germanDesktop;
using corvella::test::toneBuffer;

namespace {

// The text comes from the same source the program would quote, not from a German literal, so the
// expectation follows the C library's messages on the machine that runs the test. The bytes are in
// the locale's encoding, hence fromLocal8Bit.
QString systemText(int error)
{
    return QString::fromLocal8Bit(std::generic_category().message(error).c_str());
}

// Valid stereo settings of 16 bits. Only AAC gets a bit rate; the rate has a default so that one
// case can pass 0 and have nothing else wrong.
AudioFileSettings settingsFor(uint32_t format, double rate = 48000)
{
    AudioFileSettings s;
    s.formatID = format;
    s.sampleRate = rate;
    s.channelCount = 2;
    s.bitDepth = 16;
    if (format == AudioFileSettings::kFormatMpeg4Aac)
        s.encoderBitRate = 256000;
    return s;
}

// Writes blocks of 4800 frames, a tenth of a second at 48000 Hz: one second is 10 writes, three
// are 30. The count assumes the default rate of settingsFor(). An AudioError from any write leaves
// the loop at once.
void writeSeconds(AudioFile &file, uint32_t seconds)
{
    for (uint32_t done = 0; done < 48000 * seconds; done += 4800)
        file.write(*toneBuffer(48000, 2, 4800, 1000, 0.5f, done));
}

// Each case does to a file in `folder` what makes writing it fail.
struct FailureCase {
    const char *name;
    // Must end in an AudioError. If it returns normally, the failure text stays empty and matches
    // no expected sentence; an exception of another type is not caught by the loop.
    std::function<void(const QDir &folder)> fail;
    // Either the whole sentence, or one with a single %1 where a reason stands that the test does
    // not fix.
    QString expected;
};

} // namespace

TEST(GermanFileErrors, EveryFailureOfARecordingFileIsToldInGerman)
{
    ASSERT_TRUE(germanDesktop);
    // No QML engine is made here to install the translations, so the test does it itself, before
    // any error text is asked for.
    UiSetup::installTranslations();
    const auto pcm = AudioFileSettings::kFormatLinearPcm;
    const auto aac = AudioFileSettings::kFormatMpeg4Aac;
    const FailureCase cases[] = {
        {"its folder is a file",
         [&](const QDir &folder) {
             // A plain, empty file takes the name "busy", so the path below it runs through
             // something that is not a folder: ENOTDIR. The temporary QFile closes at the end of
             // the statement and the file stays.
             QFile(folder.filePath("busy")).open(QIODevice::WriteOnly);
             AudioFile(QUrl::fromLocalFile(folder.filePath("busy/take.wav")), settingsFor(pcm));
         },
         "Die Datei konnte nicht angelegt werden: " + systemText(ENOTDIR)},
        {"the disk is full as the file starts",
         [&](const QDir &folder) {
             // Declared before the AudioFile so that the limit already holds in the constructor:
             // the expected sentence is about creating the file, not about a later write.
             FileSizeLimit limit(0);
             AudioFile(QUrl::fromLocalFile(folder.filePath("take.wav")), settingsFor(pcm));
         },
         "Die Datei konnte nicht angelegt werden: %1"},
        {"the file type cannot hold the format",
         [&](const QDir &folder) {
             // PCM is fine in the other cases, so it is the pairing with the .flac ending that is
             // refused; the ending comes back in the message.
             AudioFile(QUrl::fromLocalFile(folder.filePath("take.flac")), settingsFor(pcm));
         },
         QString::fromUtf8("Der Dateityp „flac“ kann dieses Format nicht aufnehmen.")},
        {"the sample rate is not valid",
         [&](const QDir &folder) {
             AudioFile(QUrl::fromLocalFile(folder.filePath("take.wav")), settingsFor(pcm, 0));
         },
         "Die Abtastrate oder die Anzahl der Kanäle ist ungültig."},
        {"not a local file",
         [&](const QDir &) { AudioFile(QUrl("https://example.org/take.wav"), settingsFor(pcm)); },
         "Nur lokale Dateien können geschrieben werden."},
        {"written after it was finished",
         [&](const QDir &folder) {
             AudioFile file(QUrl::fromLocalFile(folder.filePath("take.wav")), settingsFor(pcm));
             // The file is finished without error first, so the failure can only come from the
             // write that follows.
             file.finish();
             writeSeconds(file, 1);
         },
         "Die Datei ist geschlossen."},
        {"the removed folder cannot come back",
         [&](const QDir &folder) {
             QDir().mkpath(folder.filePath("gone"));
             AudioFile file(QUrl::fromLocalFile(folder.filePath("gone/take.wav")),
                            settingsFor(pcm));
             writeSeconds(file, 1);
             // The order matters: the file is open and has audio when its folder goes, and then a
             // plain file takes the folder's name, so that finish() cannot make the folder again.
             QDir(folder.filePath("gone")).removeRecursively();
             QFile(folder.filePath("gone")).open(QIODevice::WriteOnly);
             file.finish();
         },
         "Ihr Ordner wurde entfernt und konnte nicht wieder angelegt werden."},
        {"the end of an M4A finds no room",
         [&](const QDir &folder) {
             const QString path = folder.filePath("full.m4a");
             AudioFile file(QUrl::fromLocalFile(path), settingsFor(aac));
             writeSeconds(file, 3);
             // The limit is the length the file has on disk at this moment. What is there already
             // stays, but finish() cannot make the file any longer, so the end of the recording
             // finds no room.
             FileSizeLimit limit(QFileInfo(path).size());
             file.finish();
         },
         "Das Ende der Aufnahme konnte nicht geschrieben werden (%1); die Datei "
         "spielt bis zu ihrer letzten vollständigen Sekunde."},
        {"the plain M4A cannot be written",
         [&](const QDir &folder) {
             const QString path = folder.filePath("blocked.m4a");
             AudioFile file(QUrl::fromLocalFile(path), settingsFor(aac));
             writeSeconds(file, 2);
             // A folder now stands under the name with ".remux.m4a" added, so no file can be
             // written there when finish() rewrites the recording. The recording itself is not
             // touched.
             QDir().mkpath(path + ".remux.m4a");
             file.finish();
         },
         "Die Datei konnte nicht als einfache MPEG-4-Datei neu geschrieben werden (%1); sie "
         "bleibt in ihrer fragmentierten Form, die sich abspielen lässt."},
    };
    for (const FailureCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, since several use the same names, such as "busy" or
        // "take.wav".
        QTemporaryDir dir;
        QString failure;
        try {
            c.fail(QDir(dir.path()));
        } catch (const AudioError &error) {
            failure = error.localizedDescription();
        }
        if (c.expected.contains("%1")) {
            // The reason inside is the library's or the system's own; the sentence around it is
            // ours.
            const QStringList around = c.expected.split("%1");
            // Only the parts around %1 are compared. Where the sentence ends with %1, the second
            // part is empty and fits any ending, so only the beginning is checked.
            EXPECT_TRUE(failure.startsWith(around[0]) && failure.endsWith(around[1]))
                << failure.toStdString();
        } else {
            EXPECT_EQ(failure.toStdString(), c.expected.toStdString());
        }
    }
}

// The recording's own sentence says what failed, the file's reason why, once, all of it German.
TEST(GermanFileErrors, ARecordingFileThatCannotBeCreatedIsToldOnce)
{
    ASSERT_TRUE(germanDesktop);
    UiSetup::installTranslations();
    QTemporaryDir dir;
    const QDir folder(dir.path());
    QFile(folder.filePath("busy")).open(QIODevice::WriteOnly);
    const QUrl url = QUrl::fromLocalFile(folder.filePath("busy/take.wav"));
    try {
        AudioFile(url, settingsFor(AudioFileSettings::kFormatLinearPcm));
        // Reached only if the constructor did not throw; without it the test would pass with
        // nothing checked.
        FAIL() << "the file was created";
    } catch (const AudioError &) {
        // std::current_exception() gives the caught error only inside the handler, so the wrapping
        // has to happen here.
        const auto error = RecordingEngineError::fileCreationFailed(std::current_exception(), url);
        // The reason appears once, without the file's own "Die Datei konnte nicht angelegt werden"
        // before it, and the place named is the folder "busy", not the whole path of take.wav.
        EXPECT_EQ(error.localizedDescription().toStdString(),
                  ("Die Aufnahmedatei konnte nicht angelegt werden. " + systemText(ENOTDIR) +
                   " (in " + displayPath(QUrl::fromLocalFile(folder.filePath("busy"))) + ").")
                      .toStdString());
    }
}
