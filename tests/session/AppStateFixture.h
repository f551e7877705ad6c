/*
 * Gives the AppState tests a state whose surroundings are scripted: process and device lists,
 * permission answers, engines, workspace and settings file. SetUp calls makeState, which passes
 * lambdas that read the fixture's fields when they are called, so a test can change those fields
 * at any time. What makeState reads itself, such as watchesSources, levelTracker and workspace,
 * takes effect only with another makeState. Scans can run on background threads, so the lists, the
 * gate and the scan counters are guarded by listingLock, and TearDown waits for those threads
 * before the fixture goes.
 */
#pragma once

#include "capture/AudioInputDeviceEnumerator.h"
#include "capture/AudioProcessEnumerator.h"
#include "capture/Workspace.h"
#include "engine/AudioLevelTracker.h"
#include "session/AppState.h"
#include "session/RecordingTimer.h"
#include "support/BackgroundJob.h"
#include "support/FakeRecordingEngine.h"
#include "support/Settings.h"
#include "support/TestUtil.h"

#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <mutex>

namespace corvella::test {

using AudioInputDeviceEnumerator::InputDevice;
using AudioProcessEnumerator::ProcessInfo;

// Notes which URLs it was asked to open or reveal and touches nothing on the desktop.
class RecordingWorkspace : public Workspace {
public:
    bool openSucceeds = true;
    std::optional<QString> fileManager;
    QList<QUrl> opened;
    QList<QList<QUrl>> revealed;

    std::vector<RunningApplication> runningApplications() const override { return {}; }
    QImage applicationIcon(int32_t) const override { return {}; }
    bool openUrl(const QUrl &url) override
    {
        // Noted even when the answer will be false, so a test can tell a failed opening from one
        // that was never tried.
        opened.append(url);
        return openSucceeds;
    }
    bool revealFiles(const QList<QUrl> &files) override
    {
        revealed.append(files);
        return true;
    }
    std::optional<QString> fileManagerName() const override { return fileManager; }
    void activateThisApplication() override {}
    int32_t responsiblePID(int32_t) const override { return -1; }
    QByteArray processName(int32_t) const override { return {}; }
    int32_t currentProcessID() const override { return 1; }
};

// An AppState on a temporary settings file, with scripted listings, permission answers and
// fake engines.
class AppStateTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Needs dir to be declared before it, as members are initialized in order; in reverse order,
    // the settings are destroyed before the folder is deleted.
    std::unique_ptr<Settings> settings = std::make_unique<Settings>(dir.filePath("settings.ini"));
    AudioLevelTracker tracker;
    // The tracker the state publishes the levels to; window tests give it the views' shared one.
    AudioLevelTracker *levelTracker = &tracker;
    RecordingTimer timer;
    std::shared_ptr<RecordingWorkspace> workspace = std::make_shared<RecordingWorkspace>();

    std::mutex listingLock;
    std::vector<ProcessInfo> processes;
    std::vector<InputDevice> devices;
    // Counts the scans that have begun, not those that have finished.
    int scans = 0;
    // While valid, a scan waits for it after taking its snapshot of the lists.
    std::shared_future<void> scanGate;
    int scansRunning = 0;
    // The highest scansRunning seen so far; it stays at 1 as long as no two scans overlap.
    int mostScansAtOnce = 0;

    // With it set, makeState gives the state a source watcher whose callback is here.
    bool watchesSources = false;
    std::function<void()> sourcesChanged;

    bool permissionAnswer = true;
    bool audioServiceRunning = true;
    std::chrono::milliseconds permissionDelay{0};
    int permissionRequests = 0;
    std::function<void()> duringPermissionPrompt;

    // Runs on each new fake engine before the state receives it, so a test can prepare the
    // engine's behaviour in advance.
    std::function<void(FakeRecordingEngine &)> scriptEngine = [](FakeRecordingEngine &) {};
    std::vector<std::shared_ptr<FakeRecordingEngine>> engines;
    // When set, the factory gives what this returns (or throws) instead of a fake engine.
    std::function<std::shared_ptr<RecordingEngineSession>()> otherEngine;
    // When set, the factory gives the engine this makes for the configuration.
    std::function<std::shared_ptr<RecordingEngineSession>(const RecordingEngineConfiguration &)>
        engineFor;

    // Declared last and so destroyed first, because its dependencies point at the fields above.
    std::unique_ptr<AppState> state;

    void SetUp() override
    {
        // Set before the state is made, so that the first state already records into the temporary
        // folder.
        settings->setRecordingsFolderPath(dir.filePath("Recordings"));
        makeState();
    }

    void TearDown() override
    {
        // A recording still in progress is brought to its end before the state is destroyed.
        if (state && state->isBusy())
            waitFor(state->finishRecordingBeforeQuit());
        state.reset();
        // Listings still running read this fixture.
        waitForBackgroundJobs(*QThreadPool::globalInstance(), -1);
    }

    void makeState()
    {
        AppState::Dependencies deps;
        deps.audioProcesses = [this] {
            std::unique_lock guard(listingLock);
            ++scans;
            mostScansAtOnce = std::max(mostScansAtOnce, ++scansRunning);
            // The snapshot is taken under the lock, but the gate is waited for without it. A test
            // can therefore change the lists while a scan hangs, and that scan still returns the
            // old ones; waiting with the lock held would block the test for good.
            const std::vector<ProcessInfo> snapshot = processes;
            const std::shared_future<void> gate = scanGate;
            guard.unlock();
            if (gate.valid())
                gate.wait();
            guard.lock();
            --scansRunning;
            return snapshot;
        };
        deps.inputDevices = [this] {
            std::lock_guard guard(listingLock);
            return devices;
        };
        deps.microphonePermissionRequester = [this] { return askPermission(); };
        deps.audioServiceRunning = [this] { return audioServiceRunning; };
        deps.recordingEngineFactory = [this](const RecordingEngineConfiguration &configuration)
            -> std::shared_ptr<RecordingEngineSession> {
            // otherEngine wins over engineFor. What either of them returns is not added to
            // engines, which holds only the fakes made below.
            if (otherEngine)
                return otherEngine();
            if (engineFor)
                return engineFor(configuration);
            auto engine = std::make_shared<FakeRecordingEngine>(configuration);
            scriptEngine(*engine);
            engines.push_back(engine);
            return engine;
        };
        deps.workspace = workspace;
        deps.settings = settings.get();
        deps.levelTracker = levelTracker;
        deps.timer = &timer;
        if (watchesSources) {
            deps.watchSources = [this](std::function<void()> changed) {
                sourcesChanged = std::move(changed);
                // The token matters only for its lifetime: when the last holder lets it go, the
                // deleter clears sourcesChanged, and that is how a test sees that the watching has
                // ended.
                return std::shared_ptr<void>(new int(0), [this](int *token) {
                    delete token;
                    sourcesChanged = nullptr;
                });
            };
        }
        // The new state is built before the assignment destroys the old one, so for a moment both
        // exist on the same settings and timer.
        state = std::make_unique<AppState>(std::move(deps));
    }

    Task<bool> askPermission()
    {
        ++permissionRequests;
        // The hook runs before the delay, and the answer is read after it, so both the hook and a
        // test that is waiting can still change permissionAnswer.
        if (duringPermissionPrompt)
            duringPermissionPrompt();
        if (permissionDelay.count() > 0)
            co_await sleepFor(permissionDelay);
        co_return permissionAnswer;
    }

    void list(std::vector<ProcessInfo> apps, std::vector<InputDevice> mics = {})
    {
        {
            // The block gives the lock back before the refresh: the scan needs the same lock, and
            // waiting for it while holding the lock would never end.
            std::lock_guard guard(listingLock);
            processes = std::move(apps);
            devices = std::move(mics);
        }
        waitFor(state->refreshSources());
    }

    void select(const QString &id) { state->toggleSourceWithID(id); }

    void record()
    {
        waitFor(state->startRecording());
        // A failed assertion leaves only this helper, so the calling test goes on.
        ASSERT_TRUE(state->isRecording());
    }
};

// Without a bundle ID the state names the source by its process, for example "app:pid:12".
inline ProcessInfo app(int32_t pid, std::optional<QString> bundleID, QString name,
                       bool playing = false)
{
    ProcessInfo info;
    info.pid = pid;
    info.bundleID = std::move(bundleID);
    info.name = std::move(name);
    info.isPlayingAudio = playing;
    return info;
}

inline InputDevice mic(uint32_t id, QString uid, QString name)
{
    InputDevice device;
    device.deviceID = id;
    device.uid = std::move(uid);
    device.name = std::move(name);
    return device;
}

} // namespace corvella::test
