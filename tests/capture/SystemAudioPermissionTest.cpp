/*
 * Checks the permission status for system audio, which is found by trying: a probe that returns
 * means granted, one that throws means denied. The fixture's tests use ScriptedProbe, whose
 * outcome can be switched between runs, and the CoreAudioTapProbe tests create a tap on simulated
 * hardware. request and refresh finish asynchronously, so tests wait on them with test::waitFor
 * before they look at the status. The settings remember only that an attempt was made, not how it
 * ended.
 */
#include "capture/SystemAudioPermission.h"
#include "capture/CoreAudioError.h"
#include "capture/CoreAudioTapProbe.h"
#include "platform/simulated/SimulatedAudioHardware.h"
#include "support/Settings.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>

#include <atomic>
#include <stdexcept>

using namespace corvella;
using Status = SystemAudioPermission::Status;
using Op = SimulatedAudioHardware::Operation;

namespace {

// Its members are atomic because the probe runs off the main thread, while the test sets and reads
// them from there.
class ScriptedProbe final : public SystemAudioTapProbe {
public:
    std::atomic<bool> allowed{true};
    std::atomic<int> runs{0};
    std::atomic<bool> ranOnMainThread{false};

    void probe() override
    {
        ++runs;
        // Once set the flag stays set, so one run on the main thread is enough to fail the check
        // at the end.
        if (MainThread::isCurrent())
            ranOnMainThread = true;
        // A plain runtime_error and not a CoreAudioError, so denial must not depend on the type of
        // the error.
        if (!allowed)
            throw std::runtime_error("not permitted");
    }
};

class SystemAudioPermissionTest : public ::testing::Test {
protected:
    // Must stay ahead of settings, whose path is taken from it. Members are destroyed in reverse
    // order, so the directory also outlives the settings.
    QTemporaryDir dir;
    Settings settings{dir.filePath("settings.ini")};
};

} // namespace

// Creating the permission object neither derives a status from a stored attempt nor stores one.
TEST_F(SystemAudioPermissionTest, StartsUnknownWithTheAttemptNotYetRemembered)
{
    settings.setSystemAudioPermissionAttempted(true);
    SystemAudioPermission permission(std::make_shared<ScriptedProbe>(), settings);
    EXPECT_EQ(permission.status(), Status::unknown) << "the stored attempt is not a status";

    QTemporaryDir fresh;
    Settings freshSettings(fresh.filePath("settings.ini"));
    SystemAudioPermission other(std::make_shared<ScriptedProbe>(), freshSettings);
    EXPECT_EQ(other.status(), Status::unknown);
    // Asks for the key itself, since reading the value could not tell a missing entry from a
    // stored false.
    EXPECT_FALSE(freshSettings.contains(Settings::kSystemAudioPermissionAttempted));
}

TEST_F(SystemAudioPermissionTest, RequestPassesThroughRequestingToTheOutcome)
{
    auto probe = std::make_shared<ScriptedProbe>();
    SystemAudioPermission permission(probe, settings);
    std::vector<Status> seen;
    // Reads the status inside the notification, so the new value has to be in place before the
    // signal goes out.
    QObject::connect(&permission, &SystemAudioPermission::statusChanged,
                     [&] { seen.push_back(permission.status()); });

    probe->allowed = false;
    test::waitFor(permission.request());
    EXPECT_EQ(seen, (std::vector<Status>{Status::requesting, Status::denied}));
    EXPECT_TRUE(settings.systemAudioPermissionAttempted());
    EXPECT_FALSE(probe->ranOnMainThread);

    probe->allowed = true;
    // The second request starts from denied and must probe again, not repeat the earlier answer.
    seen.clear();
    test::waitFor(permission.request());
    EXPECT_EQ(seen, (std::vector<Status>{Status::requesting, Status::granted}));
}

// A refresh skips the requesting phase and sends one notification per probe, so two granted
// results in a row still make two.
TEST_F(SystemAudioPermissionTest, RefreshPublishesTheOutcomeEvenWhenItIsUnchanged)
{
    auto probe = std::make_shared<ScriptedProbe>();
    SystemAudioPermission permission(probe, settings);
    QSignalSpy spy(&permission, &SystemAudioPermission::statusChanged);
    test::waitFor(permission.refresh());
    EXPECT_EQ(permission.status(), Status::granted);
    test::waitFor(permission.refresh());
    EXPECT_EQ(permission.status(), Status::granted);
    EXPECT_EQ(spy.count(), 2) << "one notification per probe, no requesting phase";

    probe->allowed = false;
    test::waitFor(permission.refresh());
    EXPECT_EQ(permission.status(), Status::denied);
    EXPECT_EQ(probe->runs, 3);
}

TEST(CoreAudioTapProbe, CreatesAPrivateSystemTapAndDestroysItBeforeTheStatusChanges)
{
    QTemporaryDir dir;
    Settings settings(dir.filePath("settings.ini"));
    auto hardware = std::make_shared<SimulatedAudioHardware>();
    SystemAudioPermission permission(std::make_shared<CoreAudioTapProbe>(hardware), settings);
    std::vector<size_t> tapsAtChange;
    QObject::connect(&permission, &SystemAudioPermission::statusChanged,
                     [&] { tapsAtChange.push_back(hardware->taps().size()); });

    test::waitFor(permission.request());
    EXPECT_EQ(permission.status(), Status::granted);
    // One entry for requesting and one for the outcome. The second 0 shows that the tap was gone
    // before granted was announced.
    EXPECT_EQ(tapsAtChange, (std::vector<size_t>{0, 0}));
    // Zero taps would also be seen if none had ever been made; the call counts rule that out.
    EXPECT_EQ(hardware->callCount(Op::createProcessTap), 1);
    EXPECT_EQ(hardware->callCount(Op::destroyProcessTap), 1);

    hardware->injectFailure(Op::createProcessTap, OSStatus(fourCharCode("nope")));
    test::waitFor(permission.refresh());
    EXPECT_EQ(permission.status(), Status::denied);
    EXPECT_TRUE(settings.systemAudioPermissionAttempted());
}

TEST(CoreAudioTapProbe, DescribesTheCheckTapAndReportsARefusal)
{
    auto hardware = std::make_shared<SimulatedAudioHardware>();
    CoreAudioTapProbe probe(hardware);
    // With destruction refused the tap stays behind, so its description can be looked at.
    hardware->injectFailure(Op::destroyProcessTap, -1);
    // Returns normally although the tap cannot be destroyed: only a refused creation counts as a
    // refusal.
    probe.probe();
    ASSERT_EQ(hardware->taps().size(), 1u);
    const auto description = hardware->taps().front().description;
    EXPECT_EQ(description.kind, TapDescription::Kind::stereoGlobalTapExcludingProcesses);
    // This tap excludes nobody, not even the program itself, unlike the one used for recording
    // system audio.
    EXPECT_TRUE(description.processes.empty());
    EXPECT_TRUE(description.bundleIDs.isEmpty());
    EXPECT_EQ(description.name, "CorvellaRecord Permission Check");
    EXPECT_TRUE(description.isPrivate);
    EXPECT_EQ(description.muteBehavior, TapDescription::MuteBehavior::unmuted);
    EXPECT_FALSE(description.uuid.isNull());

    hardware->injectFailure(Op::createProcessTap, -77);
    try {
        probe.probe();
        FAIL() << "a refused tap passed the probe";
    } catch (const CoreAudioError &error) {
        EXPECT_EQ(error.status(), -77);
        // The operation text differs from the "create process tap" of a recording, so the two
        // refusals can be told apart.
        EXPECT_EQ(error.operation(), "create permission-check tap");
    }
}
