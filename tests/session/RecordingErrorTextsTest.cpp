// What the window says when a recording cannot start or ends in a failure: one sentence of what
// failed, then why — each said once — for every way a real engine on a simulated system fails.
#include "AppStateFixture.h"
#include "audio/AudioError.h"
#include "audio/ManualOutputDriver.h"
#include "engine/RecordingEngine.h"
#include "engine/RecordingFiles.h"
#include "engine/RecordingFormat.h"
#include "platform/simulated/SimulatedAudioHardware.h"
#include "platform/simulated/SimulatedWorkspace.h"
#include "support/FileSizeLimit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <QRegularExpression>

#include <system_error>

using namespace corvella;
using namespace corvella::test;
using namespace std::chrono_literals;

namespace {

constexpr int32_t kOwnPid = 1000;
constexpr int32_t kRadioPid = 400;

// Gives the C library's own words for an errno value, so the expected messages hold on platforms
// that word it differently.
QString systemText(int error)
{
    return QString::fromLocal8Bit(std::generic_category().message(error).c_str());
}

// Four words of `text` in a row that come twice, as "could not be created"
// said by the recording and again by the file: empty when nothing is said twice.
QString repeatedPhrase(const QString &text)
{
    // Case and punctuation are dropped, so a phrase counts as repeated even across a full stop or
    // with a capital letter.
    const QStringList words =
        text.toLower().split(QRegularExpression("[^\\w]+"), Qt::SkipEmptyParts);
    // Fewer than four words give no window and so no repeat. In "Could not be created: it could
    // not be created" the window at word 0 meets its equal at word 5.
    for (qsizetype i = 0; i + 4 <= words.size(); ++i) {
        const QString phrase = words.mid(i, 4).join(' ');
        for (qsizetype j = i + 1; j + 4 <= words.size(); ++j)
            if (words.mid(j, 4).join(' ') == phrase)
                return phrase;
    }
    return {};
}

// Runs the state with a real RecordingEngine on simulated hardware, workspace and output. The
// engine works on the same shared objects the test holds, so a case makes it fail by changing them
// from outside.
class RecordingErrorTexts : public AppStateTest {
public: // the cases below reach in
    std::shared_ptr<SimulatedAudioHardware> hardware = std::make_shared<SimulatedAudioHardware>();
    std::shared_ptr<SimulatedWorkspace> system = std::make_shared<SimulatedWorkspace>(kOwnPid);
    std::shared_ptr<ManualOutputDriver> output = std::make_shared<ManualOutputDriver>();
    std::shared_ptr<RecordingEngine> engine;
    QUrl fileURL;

    void SetUp() override
    {
        AppStateTest::SetUp();
        const auto speakers = hardware->addDevice({"speakers-uid", "Speakers", 0, 2, 48000});
        hardware->setDefaultOutputDevice(speakers);
        hardware->addProcess(kOwnPid, true);
        hardware->addProcess(kRadioPid, true);
        system->addApplication(
            {kOwnPid, QString("app.corvella.CorvellaRecord"), QString("CorvellaRecord"), true});
        system->addApplication({kRadioPid, QString("org.example.Radio"), QString("Radio"), true});
        // Replaces the engine factory: keeps the URL and a reference to the engine, so
        // renderWhileRecording can reach into the engine the state is using.
        engineFor = [this](const RecordingEngineConfiguration &configuration) {
            fileURL = configuration.fileURL;
            engine = RecordingEngine::create(configuration, {output, hardware, system});
            return engine;
        };
        list({app(kRadioPid, QString("org.example.Radio"), "Radio", true)});
        select("app:org.example.Radio");
    }

    QString folder() const { return dir.filePath("Recordings"); }

    // The radio plays a cycle and the graph renders it, as a device would, no faster than the
    // file is written, until the recording ends by itself or `seconds` have been rendered.
    void renderWhileRecording(double seconds)
    {
        // Works for app sources alone: std::get throws when a capture is not a ProcessTapCapture.
        // Radio is the one source selected here.
        AudioObjectID device = 0;
        for (const auto &active : engine->activeSources())
            device = std::get<std::shared_ptr<ProcessTapCapture>>(active.capture)->aggregateID();
        constexpr uint32_t kCycle = 4096;
        // 0.5 s is 24000 frames, so 6 cycles of 4096; 3 s is 144000 frames, so 36 cycles unless
        // the recording ends first.
        for (uint32_t done = 0; state->isRecording() && done < seconds * 48000; done += kCycle) {
            // Read before the cycle is delivered, or a buffer mixed at once would go unnoticed and
            // the wait below would run out its 500 ms.
            const uint64_t before = engine->mixedBufferCount();
            hardware->deliverCycle(device, kCycle, [](uint32_t, uint32_t) { return 0.25f; });
            output->pull(kCycle);
            // The first renders fill the lead-in before a whole mix buffer is due.
            spinUntil([&] { return engine->mixedBufferCount() > before; }, 500ms);
            // Waits until the writer has nothing pending, so that the renders cannot outrun the
            // file and bring on a different failure than the one the case is about. Having no
            // writer, or no recording any more, ends the wait too.
            spinUntil(
                [&] {
                    const auto writer = engine->fileWriter();
                    return !state->isRecording() || !writer || writer->pendingBuffers() == 0;
                },
                5s);
        }
    }
};

// Each case does what makes the recording fail, before its start or while it runs (what it
// returns is held until the recording has ended), and names the message the window shows then.
struct ErrorCase {
    const char *name;
    RecordingFormat format;
    std::function<std::shared_ptr<void>(RecordingErrorTexts &)> before;
    std::function<std::shared_ptr<void>(RecordingErrorTexts &)> during;
    // A function and not a string, because it is called after the recording, when fileURL is
    // known.
    std::function<QString(RecordingErrorTexts &)> expected;
};

// Fills a slot that has no work to do; calling an empty std::function would throw.
std::shared_ptr<void> nothing(RecordingErrorTexts &)
{
    return nullptr;
}

std::shared_ptr<void> fullDisk(RecordingErrorTexts &t)
{
    QDir().mkpath(t.folder());
    return std::make_shared<FileSizeLimit>(0);
}

} // namespace

TEST_F(RecordingErrorTexts, EveryFailureSaysWhatFailedOnceAndThenWhy)
{
    // The full disk is played by a limit on file size, which the system reports as EFBIG, so that
    // text is expected and not the one for a full disk.
    const QString tooLarge = systemText(EFBIG);
    const QString where = displayPath(QUrl::fromLocalFile(folder()));
    const ErrorCase cases[] = {
        {"a file stands where the folder goes", RecordingFormat::wav,
         [](RecordingErrorTexts &t) {
             // The temporary QFile creates an empty file and closes it at the end of the
             // statement; the file stays and blocks the folder's name.
             QFile(t.folder()).open(QIODevice::WriteOnly);
             return nullptr;
         },
         nothing,
         [&](RecordingErrorTexts &) {
             return "Could not create the recording file. " + systemText(ENOTDIR) + " (in " +
                    where + ").";
         }},
        {"the disk is full as the WAV file starts", RecordingFormat::wav, fullDisk, nothing,
         [&](RecordingErrorTexts &) {
             return "Could not create the recording file. " + tooLarge + " (in " + where + ").";
         }},
        {"the disk is full as the AIFF file starts", RecordingFormat::aiff, fullDisk, nothing,
         [&](RecordingErrorTexts &) {
             return "Could not create the recording file. " + tooLarge + " (in " + where + ").";
         }},
        {"the disk fills during a recording and has room again at its end", RecordingFormat::wav,
         nothing,
         [](RecordingErrorTexts &t) {
             // The limit ends with this lambda, after the write has failed, so the file can be
             // finished with room to spare. 3 s are 144000 frames, which pass 100000 bytes even at
             // one byte a frame.
             auto limit = std::make_shared<FileSizeLimit>(100000);
             t.renderWhileRecording(3);
             return nullptr;
         },
         [&](RecordingErrorTexts &) {
             return "Recording failed while writing the file. " + tooLarge + ".";
         }},
        {"the disk fills during a recording and stays full", RecordingFormat::wav, nothing,
         [](RecordingErrorTexts &t) {
             // Returned to the loop, which keeps the limit in force until the state is idle.
             auto limit = std::make_shared<FileSizeLimit>(100000);
             t.renderWhileRecording(3);
             return limit;
         },
         [&](RecordingErrorTexts &) {
             return "Recording failed while writing the file. " + tooLarge + ".";
         }},
        {"the folder is removed and a file takes its place", RecordingFormat::wav, nothing,
         [](RecordingErrorTexts &t) {
             t.renderWhileRecording(0.5);
             QDir(t.folder()).removeRecursively();
             QFile(t.folder()).open(QIODevice::WriteOnly);
             return nullptr;
         },
         [](RecordingErrorTexts &t) {
             return "The recording “" + t.fileURL.fileName() +
                    "” could not be completed. Its folder was removed and could not be "
                    "created again.";
         }},
        {"the output changes and does not come back", RecordingFormat::wav, nothing,
         [](RecordingErrorTexts &t) {
             // Armed before the change, because it is the restart after the change that has to
             // fail.
             t.output->failNextStart(AudioError(-10851, "No output device."));
             t.output->simulateConfigurationChange();
             return nullptr;
         },
         [](RecordingErrorTexts &) {
             return QString("Recording stopped because the audio output changed. No output "
                            "device.");
         }},
        {"the output does not start", RecordingFormat::wav,
         [](RecordingErrorTexts &t) {
             t.output->failNextStart(AudioError(-10851, "No output device."));
             return nullptr;
         },
         nothing, [](RecordingErrorTexts &) { return QString("No output device."); }},
        {"no source starts", RecordingFormat::wav,
         [](RecordingErrorTexts &t) {
             t.hardware->injectFailure(SimulatedAudioHardware::Operation::createProcessTap, -50);
             return nullptr;
         },
         nothing,
         [](RecordingErrorTexts &) {
             return QString("No audio source could be started.\nRadio: Audio system error -50 "
                            "during create process tap");
         }},
    };
    for (const ErrorCase &c : cases) {
        SCOPED_TRACE(c.name);
        // An earlier case may have left a folder or a plain file at this path; this call removes
        // the one kind and the next call the other.
        QDir(folder()).removeRecursively();
        QFile::remove(folder());
        hardware->clearFailures();
        state->setRecordingFormatRaw(rawValue(c.format));
        std::shared_ptr<void> held = c.before(*this);
        waitFor(state->startRecording());
        if (state->isRecording()) {
            held = c.during(*this);
            // The failure reaches the state through the main thread's queue.
            spinUntil([&] { return state->errorMessage().has_value(); }, 20s);
            // A recording that still runs is stopped here, which also brings out a failure that
            // shows when the file is finished.
            if (state->isRecording())
                waitFor(state->stopRecording());
        }
        ASSERT_TRUE(spinUntil([&] { return !state->isBusy(); }, 10s));
        // Released after the state is idle, so the limit covers the finishing of the file too, and
        // before the next case writes.
        held.reset();
        const QString shown = state->errorMessage().value_or(QString());
        EXPECT_EQ(repeatedPhrase(shown), QString()) << shown.toStdString();
        EXPECT_EQ(shown.toStdString(), c.expected(*this).toStdString());
        EXPECT_FALSE(state->savedMessage());
        engine.reset();
    }
}
