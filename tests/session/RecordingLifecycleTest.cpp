/*
 * Exercises the life of a recording as the state runs it: permission, engine start, the running
 * recording, stop, save, and repair at the next launch. A fake engine, set up through scriptEngine
 * before the start, counts how it is called. Starting and stopping are asynchronous: the flags
 * change at the call and waitFor runs the returned task to its end, while a failure reported from
 * the audio thread arrives later, so those tests spin until the state shows it. Selecting a source
 * is a toggle, which tests that run several cases on one state have to undo.
 */
#include "AppStateFixture.h"
#include "capture/CoreAudioError.h"

#include "audio/AudioFile.h"
#include "engine/RecordingFormat.h"
#include <QElapsedTimer>

#include <QDir>
#include <QFile>
#include <QSignalSpy>

using namespace corvella;
using namespace corvella::test;
using namespace std::chrono_literals;

// Gives each test two apps and one microphone to choose from, with nothing selected.
class RecordingLifecycle : public AppStateTest {
protected:
    void SetUp() override
    {
        AppStateTest::SetUp();
        list({app(10, "radio.app", "Radio", true), app(11, "tv.app", "TV")},
             {mic(5, "usb", "USB Mic")});
    }
};

// An empty selection ends both ways of starting before any flag, message or engine is touched, so
// a view sees no flicker of a start.
TEST_F(RecordingLifecycle, PressingRecordWithNothingSelectedChangesNothing)
{
    QSignalSpy starting(state.get(), &AppState::isStartingRecordingChanged);
    QSignalSpy errors(state.get(), &AppState::errorMessageChanged);
    state->toggleRecording();
    waitFor(state->startRecording());
    EXPECT_EQ(starting.count(), 0);
    EXPECT_EQ(errors.count(), 0);
    EXPECT_TRUE(engines.empty());
}

TEST_F(RecordingLifecycle, RecordsTheSelectionIntoANewFileAndSavesIt)
{
    // The format is set before makeState, as the new state has to pick it up; the sources are
    // listed again for that state.
    settings->setRecordingFormat("wav");
    makeState();
    list({app(10, "radio.app", "Radio", true)}, {mic(5, "usb", "USB Mic")});
    select("app:radio.app");
    state->setVolumeForID(0.5f, "app:radio.app");
    state->setPassthroughEnabled(true);
    state->setErrorMessage(QString("old error"));

    // The call itself sets the flag and clears the old error, before anything has been waited for,
    // so the two checks below come before waitFor.
    auto start = state->startRecording();
    EXPECT_TRUE(state->isStartingRecording());
    EXPECT_FALSE(state->errorMessage());
    waitFor(start);
    EXPECT_FALSE(state->isStartingRecording());
    EXPECT_TRUE(state->isRecording());
    EXPECT_EQ(permissionRequests, 0); // no microphone, no question
    ASSERT_EQ(engines.size(), 1u);
    const auto &config = engines[0]->configuration;
    ASSERT_EQ(config.sources.size(), 1);
    EXPECT_EQ(config.sources[0].id, "app:radio.app");
    EXPECT_EQ(config.format, RecordingFormat::wav);
    EXPECT_TRUE(config.passthroughEnabled);
    EXPECT_FLOAT_EQ(config.volumes.value("app:radio.app"), 0.5f);
    EXPECT_TRUE(config.fileURL.toLocalFile().startsWith(dir.filePath("Recordings/Recording ")));
    EXPECT_TRUE(config.fileURL.toLocalFile().endsWith(".wav"));

    waitFor(state->stopRecording());
    EXPECT_FALSE(state->isBusy());
    EXPECT_EQ(engines[0]->stopCalls, 1);
    EXPECT_EQ(state->lastRecordingURL(), config.fileURL);
    ASSERT_TRUE(state->savedMessage());
    EXPECT_TRUE(state->savedMessage()->startsWith("Recording saved to "));
    EXPECT_TRUE(state->savedMessage()->endsWith(" ▸ Recordings"))
        << state->savedMessage()->toStdString();
    EXPECT_TRUE(state->sourceWarnings().isEmpty());
    EXPECT_EQ(state->engine(), nullptr);
}

// The refusal comes before the folder is made and the engine is created, so it leaves nothing
// behind on disk.
TEST_F(RecordingLifecycle, AsksForTheMicrophoneBeforeAnythingElseAndStopsOnARefusal)
{
    select("mic:usb");
    permissionAnswer = false;
    waitFor(state->startRecording());
    EXPECT_EQ(permissionRequests, 1);
    EXPECT_EQ(state->errorMessage(), "Microphone access was denied. Allow it in System Settings → "
                                     "Privacy & Security → Microphone.");
    EXPECT_FALSE(state->isBusy());
    EXPECT_TRUE(engines.empty());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("Recordings")));
}

TEST_F(RecordingLifecycle, ShowsTheEngineStartErrorAndReturnsToIdle)
{
    select("app:radio.app");
    scriptEngine = [](FakeRecordingEngine &engine) {
        engine.startError = "No audio source could be started.\nRadio: it broke";
    };
    waitFor(state->startRecording());
    EXPECT_EQ(state->errorMessage(), "No audio source could be started.\nRadio: it broke");
    EXPECT_FALSE(state->isBusy());
    EXPECT_EQ(state->engine(), nullptr);
    EXPECT_TRUE(state->sourceWarnings().isEmpty());
}

TEST_F(RecordingLifecycle, ListsSourcesThatFailedToStartAsWarningsAndRecordsTheRest)
{
    select("app:radio.app");
    select("mic:usb");
    scriptEngine = [](FakeRecordingEngine &engine) {
        engine.failures = {{"mic:usb", "USB Mic: Audio system error 560227702 during input "
                                       "device not found"}};
    };
    record();
    EXPECT_EQ(state->sourceWarnings(),
              QStringList{"USB Mic: Audio system error 560227702 during input device not found"});
    EXPECT_FALSE(state->errorMessage());
}

TEST_F(RecordingLifecycle, AFailureDuringTheRecordingStopsItWithoutASavedMessage)
{
    select("app:radio.app");
    // A silent source is set up to show that its warning is left out when the recording ended in a
    // failure; after a normal stop it would be listed.
    scriptEngine = [](FakeRecordingEngine &engine) {
        engine.silentSources = {RecordingSource::app(10, "radio.app", "Radio", true)};
    };
    record();
    engines[0]->reportFromAudioThread("Recording stopped because writing could not keep up.");
    // Nobody calls stopRecording here: the report makes the state stop the engine, so the test
    // waits for idle.
    ASSERT_TRUE(spinUntil([&] { return !state->isBusy(); }));
    EXPECT_EQ(engines[0]->stopCalls, 1);
    EXPECT_EQ(state->errorMessage(), "Recording stopped because writing could not keep up.");
    EXPECT_FALSE(state->savedMessage());
    // The file's URL is kept although nothing is announced as saved, unlike after a stop that
    // itself fails.
    EXPECT_EQ(state->lastRecordingURL(), engines[0]->configuration.fileURL);
    EXPECT_TRUE(state->sourceWarnings().isEmpty()); // no "No audio was received" lines
}

TEST_F(RecordingLifecycle, AFailureReportedWhileStartingStopsTheRecordingAtTheEndOfTheStart)
{
    select("app:radio.app");
    scriptEngine = [](FakeRecordingEngine &engine) {
        engine.failureWhileStarting = "Recording stopped because audio capture could not keep up.";
        // The start lasts 50 ms so that the failure arrives while it is still running. The failure
        // must be kept until the start ends, as there is no running recording to stop before that.
        engine.startDuration = 50ms;
    };
    waitFor(state->startRecording());
    ASSERT_TRUE(spinUntil([&] { return !state->isBusy(); }));
    EXPECT_EQ(engines[0]->stopCalls, 1);
    EXPECT_EQ(state->errorMessage(), "Recording stopped because audio capture could not keep up.");
    EXPECT_FALSE(state->savedMessage());
    EXPECT_TRUE(state->lastRecordingURL());
}

TEST_F(RecordingLifecycle, TwoStopRequestsPerformOneEngineStopAndBothReturnAfterIt)
{
    select("app:radio.app");
    // Keeps the first stop at work for 200 ms, so the second request meets it halfway.
    scriptEngine = [](FakeRecordingEngine &engine) { engine.stopDuration = 200ms; };
    record();
    auto first = state->stopRecording();
    EXPECT_TRUE(state->isStoppingRecording());
    auto second = state->stopRecording();
    // The second is waited for first, or the end of the first would hide a second one that
    // returned too early.
    waitFor(second);
    EXPECT_TRUE(state->lastRecordingURL()); // the joined stop returned after the engine stop
    waitFor(first);
    EXPECT_EQ(engines[0]->stopCalls, 1);
    EXPECT_FALSE(state->isBusy());
}

TEST_F(RecordingLifecycle, WarnsAboutASilentSourceAndLostAudioAfterANormalStop)
{
    select("app:radio.app");
    select("mic:usb");
    scriptEngine = [](FakeRecordingEngine &engine) {
        // The warnings come out by kind, in this order: sources that failed to start, silent
        // sources, lost audio.
        engine.failures = {{"app:radio.app", "Radio: gone"}};
        engine.silentSources = {RecordingSource::microphone("usb", "USB Mic")};
        engine.lostAudio = {"0.50 s of audio from Radio was lost at 0:01 and is silence in the "
                            "file."};
    };
    record();
    waitFor(state->stopRecording());
    EXPECT_TRUE(state->savedMessage());
    EXPECT_EQ(
        state->sourceWarnings(),
        (QStringList{"Radio: gone", "No audio was received from USB Mic during this recording.",
                     "0.50 s of audio from Radio was lost at 0:01 and is silence in the "
                     "file."}));
}

TEST_F(RecordingLifecycle, QuittingDuringTheStartWaitsForItThenStopsAndSaves)
{
    select("app:radio.app");
    // A start of 300 ms is still running when the quit is asked for, so the quit has to wait for
    // an engine it can stop.
    scriptEngine = [](FakeRecordingEngine &engine) { engine.startDuration = 300ms; };
    auto start = state->startRecording();
    auto quit = state->finishRecordingBeforeQuit();
    waitFor(quit);
    EXPECT_TRUE(start.isDone());
    ASSERT_EQ(engines.size(), 1u);
    EXPECT_EQ(engines[0]->stopCalls, 1);
    EXPECT_FALSE(state->isBusy());
    EXPECT_TRUE(state->savedMessage());
}

TEST_F(RecordingLifecycle, DrivesTheTimerAndTheLevelPollWhileRecording)
{
    select("app:radio.app");
    QElapsedTimer sinceRecord;
    // Started before record(), so it reads at least as much as the recording's timer and serves as
    // its upper limit, with 0.1 s to spare.
    sinceRecord.start();
    record();
    LevelPublisher *master = tracker.publisher("master");
    QList<float> shown;
    QObject receiver; // ends the subscription with the test
    QObject::connect(master, &LevelPublisher::sent, &receiver,
                     [&](float level) { shown << level; });
    engines[0]->levelStore->updatePeak(0.5f, "master");
    ASSERT_TRUE(spinUntil([&] { return shown.contains(0.5f); }, 2s));
    // The second value is one decay step after the peak: 0.5 × 0.72 = 0.36.
    EXPECT_TRUE(spinUntil([&] { return shown.size() >= 3; }, 2s));
    EXPECT_FLOAT_EQ(shown[1], 0.36f); // decays once the store stays quiet
    // The timer counts from the recording's start and stops with it.
    ASSERT_TRUE(spinUntil([&] { return timer.elapsed() >= 0.5; }, 3s));
    EXPECT_LE(timer.elapsed(), double(sinceRecord.elapsed()) / 1000.0 + 0.1);

    waitFor(state->stopRecording());
    EXPECT_EQ(shown.last(), 0.0f); // the reset drops every meter to 0
    EXPECT_TRUE(tracker.levelValues().isEmpty());
    const double stoppedAt = timer.elapsed();
    // More than a second, so that even a timer that ticked once a second would have moved.
    spinFor(1200ms);
    EXPECT_EQ(timer.elapsed(), stoppedAt);
}

// The factory may give no engine, and a start may fail with something that is no exception
// class: either way the user reads a sentence, never a blank message or a crash.
TEST_F(RecordingLifecycle, AStartWithoutAnEngineOrWithAWordlessFailureShowsAClearError)
{
    select("app:radio.app");
    struct Case {
        const char *name;
        std::function<std::shared_ptr<RecordingEngineSession>()> factory;
        QString message;
    } cases[] = {
        {"no engine", [] { return nullptr; },
         "The recording could not be started: no recording engine is available."},
        {"thrown int", []() -> std::shared_ptr<RecordingEngineSession> { throw 42; },
         "An unexpected error occurred."},
        {"empty what()",
         []() -> std::shared_ptr<RecordingEngineSession> { throw std::runtime_error(""); },
         "An unexpected error occurred."},
    };
    for (const Case &c : cases) {
        // otherEngine takes over from the fake engine. All three cases run on one state, so each
        // failure has to return it to idle for the next to start.
        otherEngine = c.factory;
        waitFor(state->startRecording());
        EXPECT_EQ(state->errorMessage(), c.message) << c.name;
        EXPECT_FALSE(state->isBusy()) << c.name;
        EXPECT_EQ(state->engine(), nullptr) << c.name;
    }
}

// The selection and the lists are frozen from the press on: what happens during the prompt
// neither empties the selection nor starts a second recording.
TEST_F(RecordingLifecycle, NothingDoneDuringThePermissionPromptChangesWhatIsRecorded)
{
    select("app:radio.app");
    select("mic:usb");
    permissionDelay = 100ms;
    duringPermissionPrompt = [&] {
        // A second select takes a source out again, so without the freeze these two calls would
        // leave nothing to record.
        select("mic:usb");
        select("app:radio.app");
        {
            // The lock ends with this block, before the refresh is asked for, so a listing that
            // takes it is not held up.
            std::lock_guard guard(listingLock);
            processes.clear();
            devices.clear();
        }
        (void)state->refreshSources();
        (void)state->startRecording();
        state->toggleRecording();
    };
    auto start = state->startRecording();
    EXPECT_TRUE(state->isStartingRecording());
    waitFor(start);
    EXPECT_EQ(permissionRequests, 1);
    ASSERT_EQ(engines.size(), 1u);
    QStringList recorded;
    for (const RecordingSource &source : engines[0]->configuration.sources)
        recorded << source.id;
    EXPECT_EQ(recorded, (QStringList{"app:radio.app", "mic:usb"}));
    EXPECT_TRUE(state->isRecording());
}

TEST_F(RecordingLifecycle, AStateDestroyedDuringThePermissionPromptStartsNothing)
{
    select("mic:usb");
    permissionDelay = 100ms;
    auto start = state->startRecording();
    // The task outlives the state: waitFor must still see it finish, and no engine may be created
    // once the answer is in.
    state.reset();
    waitFor(start);
    EXPECT_TRUE(engines.empty());
}

TEST_F(RecordingLifecycle, AFailureReportedWhileStoppingChangesTheMessageButStartsNothing)
{
    select("app:radio.app");
    // The stop takes 200 ms, which leaves time for the report to come in before it ends.
    scriptEngine = [](FakeRecordingEngine &engine) { engine.stopDuration = 200ms; };
    record();
    auto stop = state->stopRecording();
    ASSERT_TRUE(state->isStoppingRecording());
    engines[0]->reportFromAudioThread("Recording stopped because writing could not keep up.");
    ASSERT_TRUE(spinUntil([&] { return state->errorMessage().has_value(); }));
    EXPECT_TRUE(state->isStoppingRecording()); // the message came before the stop ended
    waitFor(stop);
    EXPECT_EQ(state->errorMessage(), "Recording stopped because writing could not keep up.");
    EXPECT_FALSE(state->savedMessage()); // a failed recording is not announced as saved
    EXPECT_EQ(engines.size(), 1u);
    // The late failure finds a stop already running, so the engine is not stopped again.
    EXPECT_EQ(engines[0]->stopCalls, 1);
    EXPECT_EQ(engines[0]->startCalls, 1);
    EXPECT_FALSE(state->isBusy());
}

// A stop counts as saved when it reports no error and the file is on disk; failing either shows a
// message and leaves no URL to open.
TEST_F(RecordingLifecycle, AFileThatWasNotFinishedOrIsMissingIsNeverCalledSaved)
{
    struct Case {
        const char *name;
        std::function<void(FakeRecordingEngine &)> script;
        QString error; // "%1" is the file's name
    };
    const Case cases[] = {
        {"not finished",
         [](FakeRecordingEngine &engine) {
             engine.stopError = "The recording “x.m4a” could not be completed. It stays in its "
                                "fragmented form, which plays.";
         },
         "The recording “x.m4a” could not be completed. It stays in its fragmented form, which "
         "plays."},
        {"missing", [](FakeRecordingEngine &engine) { engine.writesFile = false; },
         "The recording could not be saved: its file “%1” is missing."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        engines.clear();
        select("app:radio.app");
        scriptEngine = c.script;
        record();
        waitFor(state->stopRecording());
        EXPECT_FALSE(state->isBusy());
        const QString name = engines[0]->configuration.fileURL.fileName();
        // The name is filled in where the text has a %1; QString::arg prints a warning when there
        // is none.
        EXPECT_EQ(state->errorMessage(), c.error.contains("%1") ? c.error.arg(name) : c.error);
        EXPECT_FALSE(state->savedMessage());
        EXPECT_FALSE(state->lastRecordingURL());
        // Clears the file and then the selection for the next case; without the toggle its select
        // would remove the source.
        QFile::remove(engines[0]->configuration.fileURL.toLocalFile());
        state->toggleSourceWithID("app:radio.app");
    }
}

namespace {

// A WAV recording as a killed recorder leaves it: its header claims less than its audio.
void leaveUnfinishedWave(const QString &path)
{
    {
        // The inner block closes the file, so its header is complete before a part of it is
        // overwritten; 4800 frames are 0.1 s at 48000 Hz.
        AudioFile file(QUrl::fromLocalFile(path), fileSettings(RecordingFormat::wav, 48000, 2));
        auto buffer = PcmBuffer::create(*AudioFormat::standard(48000, 2), 4800);
        buffer->setFrameLength(4800);
        file.write(*buffer);
    }
    QFile file(path);
    // ReadWrite keeps the content, while WriteOnly alone would empty the file.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // In a plain WAV header the size follows 12 bytes of RIFF header, 24 of format chunk and the 4
    // letters of “data”: 12 + 24 + 4 = 40.
    file.seek(40);
    file.write(QByteArray(4, '\0')); // the data chunk's size
}

} // namespace

TEST_F(RecordingLifecycle, AnnouncesTheRecordingsRepairedAtLaunch)
{
    const QString folder = dir.filePath("Recordings");
    QDir().mkpath(folder);
    const QString first = "Recording 2026-12-19 at 03.04.05.wav";
    leaveUnfinishedWave(QDir(folder).filePath(first));
    waitFor(state->recoverUnfinishedRecordings());
    EXPECT_EQ(
        state->savedMessage(),
        "Recovered a recording that ended unexpectedly: Recording 2026-12-19 at 03.04.05.wav");
    EXPECT_EQ(state->lastRecordingURL(), QUrl::fromLocalFile(QDir(folder).filePath(first)));

    const QString second = "Recording 2026-12-19 at 04.04.05.wav";
    const QString third = "Recording 2026-12-19 at 04.04.05 (2).wav";
    leaveUnfinishedWave(QDir(folder).filePath(second));
    leaveUnfinishedWave(QDir(folder).filePath(third));
    // A new state plays the next launch. The first file was repaired by the last one and is not
    // counted again, hence 2 and not 3.
    makeState();
    waitFor(state->recoverUnfinishedRecordings());
    EXPECT_EQ(state->savedMessage(), "Recovered 2 recordings that ended unexpectedly.");
    // With several files one URL is offered: the name without (2), although it was written first.
    // It is the later one in plain name order, where a space sorts before a dot.
    EXPECT_EQ(state->lastRecordingURL(), QUrl::fromLocalFile(QDir(folder).filePath(second)));

    makeState();
    waitFor(state->recoverUnfinishedRecordings());
    EXPECT_FALSE(state->savedMessage()) << "announced a repair that was already done";
}

// Without the audio service every way a start or a recording can fail says that, never that the
// microphone was refused nor a status number.
TEST_F(RecordingLifecycle, WhileTheAudioServiceIsDownEveryFailureSaysSo)
{
    const QString notRunning = CoreAudioError::audioServiceNotRunningMessage();
    ASSERT_TRUE(notRunning.startsWith("The audio service is not running"));
    // What the engine reports without a service; the state has to show notRunning in its place, as
    // the number tells the user nothing.
    const QString raw = "No audio source could be started.\nUSB Mic: Audio system error "
                        "1937010544 during input device";
    struct Case {
        const char *label;
        QStringList selection;
        bool downBeforeStart; // else the service goes away during the start
        bool permissionAsked;
    };
    // The first three have no service from the outset and must not ask for the microphone. In the
    // fourth the prompt hook takes it away, and in the last, which has no prompt, the engine
    // script does.
    const Case cases[] = {
        {"microphone, down before", {"mic:usb"}, true, false},
        {"system audio, down before", {"system"}, true, false},
        {"app and microphone, down before", {"app:radio.app", "mic:usb"}, true, false},
        {"microphone, down during the prompt", {"mic:usb"}, false, true},
        {"app, down during the engine start", {"app:radio.app"}, false, false},
    };
    for (const Case &c : cases) {
        // select toggles, so this clears what the case before has left selected.
        for (const QString &id : state->selectedSourceIDList())
            select(id);
        for (const QString &id : c.selection)
            select(id);
        audioServiceRunning = !c.downBeforeStart;
        permissionAnswer = true;
        // The probe's no looks like a refusal by the user, so the state has to look at the service
        // before it blames the permission.
        duringPermissionPrompt = [this] {
            audioServiceRunning = false;
            permissionAnswer = false; // what the permission probe answers without a service
        };
        scriptEngine = [this, raw](FakeRecordingEngine &engine) {
            audioServiceRunning = false;
            engine.startError = raw;
        };
        const int asked = permissionRequests;
        const size_t created = engines.size();
        waitFor(state->startRecording());
        EXPECT_EQ(state->errorMessage(), notRunning) << c.label;
        EXPECT_EQ(permissionRequests - asked, c.permissionAsked ? 1 : 0) << c.label;
        EXPECT_FALSE(state->isBusy()) << c.label;
        if (c.downBeforeStart)
            EXPECT_EQ(engines.size(), created) << c.label << ": no engine without a service";
    }

    // The service goes away in the middle of a recording.
    audioServiceRunning = true;
    // The hooks of the last case would take the service down again during this start.
    duringPermissionPrompt = nullptr;
    permissionAnswer = true;
    scriptEngine = [](FakeRecordingEngine &) {};
    for (const QString &id : state->selectedSourceIDList())
        select(id);
    select("app:radio.app");
    record();
    audioServiceRunning = false;
    engines.back()->reportFromAudioThread("Audio system error 1937010544 during stream");
    ASSERT_TRUE(spinUntil([&] { return !state->isBusy(); }));
    EXPECT_EQ(state->errorMessage(), notRunning);
}

TEST_F(RecordingLifecycle, NamesASourceThatStoppedDuringTheRecordingAfterTheStop)
{
    select("app:radio.app");
    select("mic:usb");
    scriptEngine = [](FakeRecordingEngine &engine) {
        // 4300 ms shows as 0:04, and 3723000 ms is 3600 + 120 + 3 seconds, shown as 1:02:03 with
        // the hour.
        engine.stoppedSources = {{RecordingSource::microphone("usb", "Desk Microphone"), 4300ms},
                                 {RecordingSource::app(10, "radio.app", "Radio", true), 3723000ms}};
    };
    record();
    waitFor(state->stopRecording());
    EXPECT_TRUE(state->savedMessage());
    EXPECT_EQ(state->sourceWarnings(),
              (QStringList{"Desk Microphone stopped at 0:04", "Radio stopped at 1:02:03"}));
}
