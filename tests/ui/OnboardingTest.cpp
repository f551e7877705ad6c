/*
 * Tests the welcome tour's model by itself and then through its view, with a probe that grants or
 * refuses access as the test says. Steps run from 0 to 3; step 2 asks for the permission, and a
 * denied status is probed again while that step is shown. Probes run off the test's thread, so the
 * tests drive the model, spin the event loop until the status arrives and compare the probe's run
 * counts. The view tests also install the probe factory and the settings for the whole process,
 * and take them away afterwards.
 */
#include "capture/SystemAudioTapProbe.h"
#include "support/Settings.h"
#include "support/TestUtil.h"
#include "ui/OnboardingModel.h"
#include "ui/QmlTestSupport.h"
#include "ui/SegmentedMeter.h"
#include "ui/ViewContext.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

using namespace corvella;
using namespace corvella::test;
using namespace std::chrono_literals;
using Status = SystemAudioPermission::Status;

namespace {

// A probe whose answer the test sets; it can also be held back to observe `requesting`.
class ScriptedProbe final : public SystemAudioTapProbe {
public:
    // Atomic because the test writes these while a probe may be reading them on another thread.
    std::atomic<bool> allowed{true};
    std::atomic<bool> hold{false};
    std::atomic<int> runs{0};

    // Returning means access is granted, throwing means it is denied. The run is counted before
    // the wait and `allowed` is read after it, so a held probe already shows in `runs` and the
    // test may still change its answer.
    void probe() override
    {
        ++runs;
        while (hold)
            QThread::msleep(5);
        if (!allowed)
            throw std::runtime_error("not permitted");
    }
};

class OnboardingTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    Settings settings{dir.filePath("settings.ini")};
    std::shared_ptr<ScriptedProbe> probe = std::make_shared<ScriptedProbe>();

    std::unique_ptr<OnboardingModel> makeModel()
    {
        return std::make_unique<OnboardingModel>(probe, settings);
    }

    // Moves forward only; a model already at or past `step` stays where it is. `step` must not
    // exceed 3: goForward() stops there, and the loop would never end.
    static void goTo(OnboardingModel &model, int step)
    {
        while (model.step() < step)
            model.goForward();
    }
};

} // namespace

TEST_F(OnboardingTest, ThePermissionStepOffersSkipUntilAccessIsAskedForThenContinue)
{
    auto model = makeModel();
    EXPECT_EQ(model->forwardTitle(), "Continue");
    goTo(*model, 2);
    EXPECT_EQ(model->forwardTitle(), "Skip");
    EXPECT_TRUE(model->forwardEnabled());

    // Holding the probe first keeps the request open, so the status and the button's title can be
    // read while it runs.
    probe->hold = true;
    model->allowAccess();
    EXPECT_EQ(model->permissionStatus(), "requesting");
    EXPECT_EQ(model->forwardTitle(), "Continue");
    probe->hold = false;
    ASSERT_TRUE(spinUntil([&] { return model->permissionStatus() == "granted"; }));
    EXPECT_EQ(model->forwardTitle(), "Continue");
    EXPECT_TRUE(settings.systemAudioPermissionAttempted());
}

TEST_F(OnboardingTest, SkipMovesOnWithoutAskingForThePermission)
{
    auto model = makeModel();
    goTo(*model, 2);
    model->goForward();
    EXPECT_EQ(model->step(), 3);
    spinFor(100ms);
    EXPECT_EQ(probe->runs, 0);
    EXPECT_EQ(model->permissionStatus(), "unknown");
}

TEST_F(OnboardingTest, TheDotsNameTheStepAndTheEndsOfTheTourCannotBePassed)
{
    auto model = makeModel();
    EXPECT_EQ(model->dotsAccessibleText(), "Step 1 of 4");
    EXPECT_FALSE(model->backEnabled());
    model->goBack();
    EXPECT_EQ(model->step(), 0);

    goTo(*model, 2);
    // The text counts from 1 while step() counts from 0, so step 2 reads "Step 3 of 4".
    EXPECT_EQ(model->dotsAccessibleText(), "Step 3 of 4");
    model->goForward();
    EXPECT_EQ(model->dotsAccessibleText(), "Step 4 of 4");
    EXPECT_FALSE(model->forwardEnabled());
    model->goForward();
    EXPECT_EQ(model->step(), 3);
    model->goBack();
    EXPECT_EQ(model->step(), 2);
}

TEST_F(OnboardingTest, OnlyADeniedStatusIsProbedAgainWhileThePermissionStepIsShown)
{
    auto model = makeModel();
    goTo(*model, 2);
    // Never asked: the watch waits for the user and does not probe.
    spinFor(OnboardingModel::kPermissionWatchInterval * 2 + 500ms);
    EXPECT_EQ(probe->runs, 0);
    EXPECT_EQ(model->permissionStatus(), "unknown");

    probe->allowed = false;
    model->allowAccess();
    ASSERT_TRUE(spinUntil([&] { return model->permissionStatus() == "denied"; }));
    // The baseline for the check below: a later run must have brought the change from denied to
    // granted.
    const int runsAfterAsking = probe->runs;

    // The user allows the application elsewhere: the step turns granted on its own.
    probe->allowed = true;
    ASSERT_TRUE(spinUntil([&] { return model->permissionStatus() == "granted"; }, 10s));
    EXPECT_GT(probe->runs, runsAfterAsking);

    // Granted is not probed again.
    const int runsWhenGranted = probe->runs;
    // Two watch intervals and a margin, so a watch still running would have probed at least once.
    spinFor(OnboardingModel::kPermissionWatchInterval * 2 + 500ms);
    EXPECT_EQ(probe->runs, runsWhenGranted);
}

TEST_F(OnboardingTest, LeavingThePermissionStepStopsWatchingADeniedStatus)
{
    auto model = makeModel();
    goTo(*model, 2);
    probe->allowed = false;
    model->allowAccess();
    ASSERT_TRUE(spinUntil([&] { return model->permissionStatus() == "denied"; }));
    model->goForward();
    const int runs = probe->runs;
    // With access now allowed, a stray probe would change the status as well as the count.
    probe->allowed = true;
    spinFor(OnboardingModel::kPermissionWatchInterval * 2 + 500ms);
    EXPECT_EQ(probe->runs, runs);
    EXPECT_EQ(model->permissionStatus(), "denied");
}

TEST_F(OnboardingTest, AnEarlierAttemptIsLookedUpOnThePermissionStepWithoutARequestingPhase)
{
    settings.setSystemAudioPermissionAttempted(true);
    auto model = makeModel();
    EXPECT_EQ(model->permissionStatus(), "unknown");
    QStringList seen;
    // Connected before the step is reached, so a "requesting" status on the way would be recorded
    // too.
    QObject::connect(model.get(), &OnboardingModel::permissionStatusChanged,
                     [&] { seen.append(model->permissionStatus()); });
    goTo(*model, 2);
    ASSERT_TRUE(spinUntil([&] { return model->permissionStatus() == "granted"; }));
    EXPECT_EQ(seen, QStringList{"granted"});
    EXPECT_EQ(probe->runs, 1);
}

TEST_F(OnboardingTest, TheDemonstrationMeterStandsStillWithReducedMotionAndSwingsOtherwise)
{
    for (double t : {0.0, 0.3, 1.7, 12345.678, 7.5e8})
        EXPECT_DOUBLE_EQ(OnboardingModel::demoLevel(t, true), 0.4) << t;
    // Each starts at the wrong end, so the first sample replaces both. The 2000 samples cover 0 to
    // 19.99 seconds; the wave swings 0.30 around 0.38, which gives 0.08 and 0.68, and the
    // tolerance allows for samples that miss the exact peaks.
    double lowest = 1, highest = 0;
    for (int i = 0; i < 2000; ++i) {
        const double level = OnboardingModel::demoLevel(i * 0.01, false);
        lowest = std::min(lowest, level);
        highest = std::max(highest, level);
    }
    EXPECT_NEAR(lowest, 0.08, 1e-3);
    EXPECT_NEAR(highest, 0.68, 1e-3);
    // Fixed points of the wave: sin(0) = 0 gives the middle.
    EXPECT_NEAR(OnboardingModel::demoLevel(0, false), 0.38, 1e-12);
    // 2001-01-01 is the reference: a time shortly after it is a small number of seconds.
    EXPECT_GT(OnboardingModel::secondsSinceReferenceDate(), 7.0e8);
}

namespace {

class OnboardingViewTest : public OnboardingTest {
protected:
    QmlTestEngine qml;

    void SetUp() override
    {
        auto shared = probe;
        OnboardingModel::setDefaultProbeFactory([shared] { return shared; });
        ViewContext::shared().install(nullptr, nullptr, &settings);
    }
    void TearDown() override
    {
        // The installed pointer is to a member of this fixture and must not stay behind when the
        // fixture goes.
        ViewContext::shared().install(nullptr, nullptr, nullptr);
        OnboardingModel::setDefaultProbeFactory(nullptr);
    }

    std::unique_ptr<QQuickItem> makeView(bool reduceMotion)
    {
        return qml.create<QQuickItem>(
            QByteArray("import Corvella.Ui\nOnboardingView { reduceMotion: ") +
            (reduceMotion ? "true" : "false") + " }");
    }

    static OnboardingModel *modelOf(QQuickItem *view)
    {
        return qvariant_cast<OnboardingModel *>(view->property("model"));
    }
};

} // namespace

TEST_F(OnboardingViewTest, ClosingTheTourEitherWayRemembersThatItWasSeen)
{
    {
        auto view = makeView(false);
        ASSERT_TRUE(view);
        EXPECT_FALSE(settings.hasCompletedOnboarding());
        // Closed by the window's own control: the view goes away on step 0.
    }
    // Leaving the block has destroyed the view, which is what closing the window amounts to here.
    EXPECT_TRUE(settings.hasCompletedOnboarding());

    settings.setHasCompletedOnboarding(false);
    auto view = makeView(false);
    OnboardingModel *model = modelOf(view.get());
    ASSERT_TRUE(model);
    goTo(*model, 3);
    QSignalSpy dismissed(view.get(), SIGNAL(dismissRequested()));
    auto *start = view->findChild<QQuickItem *>("startUsingButton");
    ASSERT_TRUE(start);
    // The view is in no window that could deliver a mouse click, so the signal is raised by name.
    QMetaObject::invokeMethod(start, "clicked");
    EXPECT_EQ(dismissed.count(), 1);
    EXPECT_TRUE(qml.warnings.isEmpty()) << qml.warnings.join('\n').toStdString();
}

TEST_F(OnboardingViewTest, TheViewHasTheTourSizeAndItsDemonstrationMeterHonoursReducedMotion)
{
    auto view = makeView(true);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->width(), 520);
    EXPECT_EQ(view->height(), 560);
    auto *meter = view->findChild<SegmentedMeter *>("demoMeter");
    ASSERT_TRUE(meter);
    goTo(*modelOf(view.get()), 1);
    spinFor(300ms);
    EXPECT_FLOAT_EQ(meter->level(), 0.4f);

    auto moving = makeView(false);
    auto *movingMeter = moving->findChild<SegmentedMeter *>("demoMeter");
    ASSERT_TRUE(movingMeter);
    goTo(*modelOf(moving.get()), 1);
    const float first = movingMeter->level();
    ASSERT_TRUE(spinUntil([&] { return movingMeter->level() != first; }, 5s));
    EXPECT_GE(movingMeter->level(), 0.08f - 1e-4f);
    EXPECT_LE(movingMeter->level(), 0.68f + 1e-4f);
    EXPECT_TRUE(qml.warnings.isEmpty()) << qml.warnings.join('\n').toStdString();
}
