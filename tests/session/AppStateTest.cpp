/*
 * Drives AppState through the fixture and checks what a user interface would see of it: settings,
 * sources, selection, volumes, messages and refreshes. Many tests take the same path: list()
 * replaces the scripted lists and waits for a refresh, select() toggles a source, record() starts
 * a fake engine, and then the getters and signals are compared. Tests about time keep the event
 * loop turning with spinFor and spinUntil. The refresh tests also hold a scan at the fixture's
 * gate or report changes from another thread, to count how many scans result.
 */
#include "AppStateFixture.h"
#include "engine/RecordingFiles.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <thread>

using namespace corvella;
using namespace corvella::test;
using namespace std::chrono_literals;

TEST_F(AppStateTest, ReadsItsThreeSettingsAndWritesThemOnEveryAssignment)
{
    settings->setPassthroughEnabled(true);
    settings->setRecordingFormat("mp3");
    settings->setRecordingsFolderPath("~/Takes");
    // SetUp has already made a state from the earlier settings, so a new one is needed to read the
    // values stored since.
    makeState();
    EXPECT_TRUE(state->passthroughEnabled());
    EXPECT_EQ(state->recordingFormatRaw(), "mp3");             // kept as stored ...
    EXPECT_EQ(state->recordingFormat(), RecordingFormat::m4a); // ... and recorded as M4A
    EXPECT_EQ(state->recordingsFolderURL().toLocalFile(), QDir::homePath() + "/Takes");

    QSignalSpy formatChanges(state.get(), &AppState::recordingFormatRawChanged);
    state->setRecordingFormatRaw("wav");
    state->setRecordingFormatRaw("wav");
    EXPECT_EQ(formatChanges.count(), 2); // every assignment notifies
    EXPECT_EQ(settings->recordingFormat(), "wav");
    state->setPassthroughEnabled(false);
    EXPECT_FALSE(settings->passthroughEnabled());

    state->setRecordingsFolderPath("");
    EXPECT_EQ(state->recordingsFolderURL(), defaultRecordingsFolder());
    EXPECT_EQ(settings->recordingsFolderPath(), "");
    state->setRecordingsFolderPath("Music/Rec");
    EXPECT_EQ(state->recordingsFolderURL(), defaultRecordingsFolder()) << "not under the cwd";
}

// A hand-edited store: what is not a value of its key is read as the default, and that default
// is what the state uses.
TEST_F(AppStateTest, UsesTheDefaultForEveryStoredValueThatIsNotOne)
{
    // Each row lists all three expected results, so it also proves that a bad value under one key
    // leaves the other two settings at their defaults.
    struct Case {
        const char *key;
        QVariant stored;
        bool passthrough;
        RecordingFormat format;
        QString folder; // empty: the default folder
    };
    const QString home = QDir::homePath();
    // For the format, upper-case "WAV" falls back to M4A while lower-case "aiff" is taken. For the
    // folder, only an absolute path or one that begins with "~/" counts, and it is tidied:
    // "/srv/takes/../rec/" becomes "/srv/rec".
    const Case cases[] = {
        {Settings::kPassthroughEnabled, "banana", false, RecordingFormat::m4a, {}},
        {Settings::kPassthroughEnabled, -1, false, RecordingFormat::m4a, {}},
        {Settings::kPassthroughEnabled, "2", false, RecordingFormat::m4a, {}},
        {Settings::kPassthroughEnabled, "", false, RecordingFormat::m4a, {}},
        {Settings::kPassthroughEnabled, "true", true, RecordingFormat::m4a, {}},
        {Settings::kPassthroughEnabled, true, true, RecordingFormat::m4a, {}},
        {Settings::kRecordingFormat, "mp3", false, RecordingFormat::m4a, {}},
        {Settings::kRecordingFormat, "WAV", false, RecordingFormat::m4a, {}},
        {Settings::kRecordingFormat, "aiff", false, RecordingFormat::aiff, {}},
        {Settings::kRecordingsFolderPath, "Music/Rec", false, RecordingFormat::m4a, {}},
        {Settings::kRecordingsFolderPath, "./Rec", false, RecordingFormat::m4a, {}},
        {Settings::kRecordingsFolderPath, "~user/Rec", false, RecordingFormat::m4a, {}},
        {Settings::kRecordingsFolderPath, "~/Music/Rec", false, RecordingFormat::m4a,
         home + "/Music/Rec"},
        {Settings::kRecordingsFolderPath, "/srv/takes/../rec/", false, RecordingFormat::m4a,
         "/srv/rec"},
    };
    for (const Case &c : cases) {
        const std::string label = std::string(c.key) + "=" + c.stored.toString().toStdString();
        // Removes the previous row's key and also the recordings folder set by the fixture, so
        // each row starts with a single stored value.
        settings->store().clear();
        settings->store().setValue(c.key, c.stored);
        settings->store().sync();
        makeState();
        EXPECT_EQ(state->passthroughEnabled(), c.passthrough) << label;
        EXPECT_EQ(state->recordingFormat(), c.format) << label;
        EXPECT_EQ(state->recordingsFolderURL(),
                  c.folder.isEmpty() ? defaultRecordingsFolder() : QUrl::fromLocalFile(c.folder))
            << label;
    }
}

TEST_F(AppStateTest, MakesOneSourcePerApplicationIdAndOnePerDevice)
{
    list({app(10, "org.example.player", "Player", true), app(11, "org.example.player", "Player 2"),
          app(12, std::nullopt, "helper")},
         {mic(5, "usb", "USB Mic"), mic(6, "usb", "USB Mic again")});
    // Processes 10 and 11 share an ID and become one source with the name and activity of the
    // first. Process 12 has no ID and gets a source of its own, so three processes make two
    // sources.
    ASSERT_EQ(state->appSources().size(), 2);
    EXPECT_EQ(state->appSources()[0].id, "app:org.example.player");
    EXPECT_EQ(state->appSources()[0].name, "Player");
    EXPECT_TRUE(state->appSources()[0].isActive);
    EXPECT_EQ(state->appSources()[1].id, "app:pid:12");
    ASSERT_EQ(state->micSources().size(), 2); // devices are not de-duplicated
    EXPECT_EQ(state->micSources()[0].id, "mic:usb");
}

TEST_F(AppStateTest, KeepsSystemAudioAndApplicationsApartButMicrophonesWithEither)
{
    list({app(10, "a.app", "A"), app(11, "b.app", "B")}, {mic(5, "m", "Mic")});
    select("app:a.app");
    select("app:b.app");
    select("mic:m");
    EXPECT_EQ(state->selectedSourceIDs(), (QSet<QString>{"app:a.app", "app:b.app", "mic:m"}));

    // System audio pushes out both applications at once and leaves the microphone; choosing an
    // application afterwards pushes out system audio in turn.
    select("system");
    EXPECT_EQ(state->selectedSourceIDs(), (QSet<QString>{"system", "mic:m"}));

    select("app:a.app");
    EXPECT_EQ(state->selectedSourceIDs(), (QSet<QString>{"app:a.app", "mic:m"}));

    select("app:a.app"); // a second click deselects
    EXPECT_EQ(state->selectedSourceIDs(), (QSet<QString>{"mic:m"}));
}

TEST_F(AppStateTest, ListsTheSelectionInCandidateOrderWithApplicationsHiddenBySystemAudio)
{
    list({app(10, "a.app", "A"), app(11, "b.app", "B")}, {mic(5, "m", "Mic")});
    select("mic:m");
    select("app:b.app");
    select("app:a.app");
    auto ids = [&] {
        QStringList out;
        for (const auto &s : state->selectedSources())
            out << s.id;
        return out;
    };
    // The clicks came in the order microphone, B, A, but the result follows the lists:
    // applications as listed, then microphones.
    EXPECT_EQ(ids(), (QStringList{"app:a.app", "app:b.app", "mic:m"}));

    // "system" and an application both in the set: the application was chosen from a list
    // that no longer names it, system audio was chosen while it was unlisted, and a refresh
    // lists it again.
    list({}, {mic(5, "m", "Mic")});
    // toggleSource takes the source itself, so it can choose an application that is in no list at
    // the moment.
    state->toggleSource(RecordingSource::app(12, "c.app", "C", false));
    select("system");
    list({app(10, "a.app", "A"), app(12, "c.app", "C")}, {mic(5, "m", "Mic")});
    ASSERT_EQ(state->selectedSourceIDs(), (QSet<QString>{"system", "app:c.app", "mic:m"}));
    // The set still holds the application; only the list of selected sources hides it while system
    // audio is chosen.
    EXPECT_EQ(ids(), (QStringList{"system", "mic:m"}));
}

TEST_F(AppStateTest, RefreshDropsVanishedSourcesFromTheSelectionButNeverSystemAudio)
{
    list({app(10, "a.app", "A"), app(11, "b.app", "B")}, {mic(5, "m", "Mic")});
    select("app:a.app");
    select("mic:m");
    // Both selected sources vanish here. The application that stays was not selected, and nothing
    // is chosen in place of the lost ones.
    list({app(11, "b.app", "B")}, {});
    EXPECT_EQ(state->selectedSourceIDs(), QSet<QString>{});

    select("system");
    // System audio does not come from the scanned lists, so even empty lists cannot make it
    // vanish.
    list({}, {});
    EXPECT_EQ(state->selectedSourceIDs(), QSet<QString>{"system"});
}

TEST_F(AppStateTest, RefreshDuringARecordingChangesNothing)
{
    list({app(10, "a.app", "A")}, {mic(5, "m", "Mic")});
    select("app:a.app");
    record();
    // Attached after the recording has started, so the signals of the first listing are not
    // counted.
    QSignalSpy appChanges(state.get(), &AppState::appSourcesChanged);
    // The fixture's lists do change here and the request does complete, but the state must keep
    // showing what it had when the recording began.
    list({app(20, "z.app", "Z")}, {});
    EXPECT_EQ(appChanges.count(), 0);
    EXPECT_EQ(state->appSources().size(), 1);
    EXPECT_EQ(state->appSources()[0].id, "app:a.app");
    EXPECT_EQ(state->micSources().size(), 1);
    EXPECT_EQ(state->selectedSourceIDs(), QSet<QString>{"app:a.app"});

    // Nor can the selection be toggled.
    select("mic:m");
    EXPECT_EQ(state->selectedSourceIDs(), QSet<QString>{"app:a.app"});
}

TEST_F(AppStateTest, ClampsVolumesAndPassesThemToTheRunningEngine)
{
    list({app(10, "a.app", "A")});
    const auto source = state->appSources()[0];
    struct Case {
        float given, stored;
    } cases[] = {{-0.5f, 0.0f}, {2.0f, 1.5f}, {NAN, 1.0f}, {INFINITY, 1.0f}, {0.7f, 0.7f}};
    // Volumes are limited to the range 0 to 1.5, so -0.5 becomes 0 and 2.0 becomes 1.5. NaN and
    // infinity are not limited but replaced by the normal volume 1.0, so infinity does not end up
    // at 1.5.
    for (const Case &c : cases) {
        state->setVolume(c.given, source);
        EXPECT_EQ(state->volumes().value(source.id), c.stored) << c.given;
    }
    // A source whose volume was never set plays at 1.0.
    EXPECT_EQ(state->volumeFor("mic:unknown"), 1.0f);

    select(source.id);
    record();
    state->setVolume(1.2f, source);
    ASSERT_EQ(engines.back()->volumeChanges.size(), 1);
    EXPECT_EQ(engines.back()->volumeChanges[0], (std::pair<QString, float>{source.id, 1.2f}));
    // The engine was configured with 0.7, the value left by the last row of the loop. The later
    // 1.2 reaches it only as a volume change and does not alter its configuration.
    EXPECT_FLOAT_EQ(engines.back()->configuration.volumes.value(source.id), 0.7f);
}

TEST_F(AppStateTest, SelectionHintStaysThreeSecondsAfterTheLastFlash)
{
    state->flashSelectionHint();
    EXPECT_TRUE(state->showSelectionHint());
    spinFor(2s);
    // Starts the three seconds again at about 2 s, so the hint should go at about 5 s and not at 3
    // s.
    state->flashSelectionHint();
    spinFor(2s);
    EXPECT_TRUE(state->showSelectionHint()); // 4 s after the first flash
    // About one second of the hint is left by now; the 3 s limit leaves room for a slow machine.
    ASSERT_TRUE(spinUntil([&] { return !state->showSelectionHint(); }, 3s));
}

TEST_F(AppStateTest, OpensTheRecordingsFolderAfterCreatingIt)
{
    // None of the three nested folders exists yet, so the parents have to be created as well.
    const QUrl folder = QUrl::fromLocalFile(dir.filePath("a/b/c"));
    waitFor(state->openRecordingsFolder(folder));
    EXPECT_TRUE(QFileInfo(folder.toLocalFile()).isDir());
    EXPECT_EQ(workspace->opened, QList<QUrl>{folder});
    EXPECT_FALSE(state->errorMessage());

    // The folder exists by now, so only the opening can fail, and the message has to speak of
    // opening and not of creating.
    workspace->openSucceeds = false;
    waitFor(state->openRecordingsFolder(folder));
    EXPECT_EQ(state->errorMessage(), "The recordings folder could not be opened.");
}

TEST_F(AppStateTest, ReportsAFolderThatCannotBeCreated)
{
    // An ordinary file stands where a parent folder is needed, so creating "file/sub" fails
    // whatever rights the user running the test has.
    QFile blocker(dir.filePath("file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    waitFor(state->openRecordingsFolder(QUrl::fromLocalFile(dir.filePath("file/sub"))));
    ASSERT_TRUE(state->errorMessage());
    EXPECT_TRUE(state->errorMessage()->startsWith("The recordings folder could not be created: "))
        << state->errorMessage()->toStdString();
    // Something must follow the fixed beginning, or the message would give no reason.
    EXPECT_GT(state->errorMessage()->size(),
              QString("The recordings folder could not be created: ").size());
    // After a failed creation the workspace must not even be asked to open the folder.
    EXPECT_TRUE(workspace->opened.isEmpty());
}

TEST_F(AppStateTest, RevealsOnlyAnExistingLastRecording)
{
    // Nothing has been recorded yet, so there is no file to show and the workspace must not be
    // called.
    state->revealLastRecording();
    EXPECT_TRUE(workspace->revealed.isEmpty());
    list({app(10, "a.app", "A")});
    select("app:a.app");
    record();
    // The recording has to be finished before its file can be revealed as the last one.
    waitFor(state->stopRecording());
    state->revealLastRecording();
    ASSERT_EQ(workspace->revealed.size(), 1);
    EXPECT_EQ(workspace->revealed[0], QList<QUrl>{*state->lastRecordingURL()});
}

TEST_F(AppStateTest, RefreshesPeriodicallyUntilStopped)
{
    int listings = 0;
    {
        // The list is set directly because list() would refresh at once, and the change would then
        // not come from the periodic refresh.
        std::lock_guard guard(listingLock);
        processes = {app(10, "a.app", "A")};
    }
    // Counts the changes announced, not the scans. The processes stay the same throughout, so
    // later refreshes have nothing new to announce.
    QObject::connect(state.get(), &AppState::appSourcesChanged, [&] { ++listings; });
    state->startSourceRefresh();
    state->startSourceRefresh(); // already running: no second loop
    spinFor(5500ms);
    EXPECT_EQ(listings, 1);
    state->stopSourceRefresh();
    spinFor(5500ms);
    EXPECT_EQ(listings, 1);
}

TEST_F(AppStateTest, RefreshesScanOneAtATimeAndOnlyWhatMayHaveChanged)
{
    struct Case {
        const char *name;
        bool watched;        // a watcher followed the lists since before the scan began
        bool changeReported; // and reported a change while it ran
        int scans;
    };
    // A request made during a scan cannot trust that scan if nobody watched, since a change may
    // have come after its snapshot: all waiting requests then share a second scan, 2 in total.
    // With a watcher and no report the running scan is still good, so 1 is enough. A report makes
    // it outdated, so there are 2 again.
    for (const Case &c :
         {Case{"nobody watched", false, false, 2}, Case{"watched, nothing changed", true, false, 1},
          Case{"watched, a change reported", true, true, 2}}) {
        SCOPED_TRACE(c.name);
        watchesSources = c.watched;
        // The watcher setting is read when the state is made, so each row needs a state of its
        // own.
        makeState();
        std::promise<void> open;
        {
            std::lock_guard guard(listingLock);
            scans = mostScansAtOnce = 0;
            processes = {app(10, "a.app", "A")};
            // From here on a scan stops after taking its snapshot, until the promise is fulfilled.
            scanGate = open.get_future().share();
        }
        // The watcher has to be in place before the first scan begins, or a change during that
        // scan could go unnoticed and its result could not stand for the later requests.
        if (c.watched)
            state->startSourceRefresh();
        std::vector<Task<void>> requests{state->refreshSources()};
        // scansRunning is raised under the same lock as the snapshot is taken. Once it reads 1,
        // the first scan has its copy of the old list, and the application added below comes too
        // late for it.
        ASSERT_TRUE(spinUntil([&] {
            std::lock_guard guard(listingLock);
            return scansRunning == 1;
        }));
        {
            std::lock_guard guard(listingLock);
            processes = {app(10, "a.app", "A"), app(11, "b.app", "B")};
        }
        // Joining the thread makes sure that the report has been made while the first scan is
        // still held at the gate.
        if (c.changeReported)
            std::thread([&] { sourcesChanged(); }).join();
        // These requests arrive during the held scan and must share one follow-up scan at most,
        // not start one each.
        for (int i = 0; i < 3; ++i)
            requests.push_back(state->refreshSources());
        // Long enough for a reported change's own refresh to be asked for as well.
        spinFor(400ms);
        // Frees the held scan. A second scan finds the gate already open and runs straight
        // through.
        open.set_value();
        for (const Task<void> &request : requests)
            waitFor(request);
        // Leaves time for a surplus scan to show itself before the counts are read.
        spinFor(100ms);

        const auto scanCount = [&] {
            std::lock_guard guard(listingLock);
            return scans;
        };
        {
            std::lock_guard guard(listingLock);
            EXPECT_EQ(mostScansAtOnce, 1) << "never two scans at once";
            EXPECT_EQ(scans, c.scans);
            scanGate = {};
        }
        // After a single scan the state may still show one application, because the second was
        // added without a report.
        if (c.scans == 2)
            EXPECT_EQ(state->appSources().size(), 2) << "the second scan saw the new application";

        // Later, only what was not followed is scanned again; unfollowed, everything is.
        waitFor(state->refreshSources());
        EXPECT_EQ(scanCount(), c.scans + (c.watched ? 0 : 1));
        // Without the watcher the last result no longer holds, so the watched state scans again
        // too. The row with 1 scan ends at 2, while the unwatched row goes from 2 to 3 and then 4.
        state->stopSourceRefresh();
        waitFor(state->refreshSources());
        EXPECT_EQ(scanCount(), c.scans + (c.watched ? 1 : 2));
    }
}

TEST_F(AppStateTest, FollowsTheHardwareListsAndScansNothingDuringARecording)
{
    watchesSources = true;
    makeState();
    state->startSourceRefresh();
    state->startSourceRefresh(); // already following: one watcher
    // The callback is filled in only when the state asks for a watcher, so this shows that
    // following has begun.
    ASSERT_TRUE(sourcesChanged);
    const auto scanCount = [&] {
        std::lock_guard guard(listingLock);
        return scans;
    };
    {
        std::lock_guard guard(listingLock);
        // Set without list(), whose own refresh would add a scan to the count.
        processes = {app(10, "a.app", "A")};
    }
    std::thread([&] {
        for (int i = 0; i < 5; ++i)
            sourcesChanged();
    }).join();
    ASSERT_TRUE(spinUntil([&] { return state->appSources().size() == 1; }, 5s));
    // Waits on after the application has appeared, so that a second scan caused by the same burst
    // would still be counted.
    spinFor(400ms);
    EXPECT_EQ(scanCount(), 1) << "a burst of changes is one scan";

    select("app:a.app");
    record();
    // Reported while recording: the total must stay at the 1 scan made before the recording began.
    std::thread([&] { sourcesChanged(); }).join();
    spinFor(400ms);
    EXPECT_EQ(scanCount(), 1) << "nothing is scanned while recording";

    // Stopping must release the watcher's token, whose deleter in the fixture empties the
    // callback.
    state->stopSourceRefresh();
    EXPECT_FALSE(sourcesChanged) << "the watcher is let go";
}
