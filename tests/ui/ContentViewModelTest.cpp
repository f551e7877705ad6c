/*
 * Tests the view model behind the window with the source lists: its status line, record button,
 * banners, application filter and refreshing. The tests change the application state through the
 * fixture, by listing and selecting sources or recording, and read what the view model derives
 * from it. Some of these changes arrive later on the event loop, so the tests wait with spinUntil,
 * waitFor or spinFor before they look. Requests to open a window are caught in a list, which lets
 * the onboarding test run without opening one.
 */
#include "ui/ContentViewModel.h"
#include "session/AppStateFixture.h"
#include "ui/UiSetup.h"
#include "ui/WindowNavigator.h"

#include <QSignalSpy>

using namespace corvella;
using namespace corvella::test;
using namespace std::chrono_literals;

namespace {

class ContentViewModelTest : public AppStateTest {
protected:
    // Held by pointer because it needs *state and *settings: it is made after the base SetUp and
    // dropped before the base TearDown.
    std::unique_ptr<ContentViewModel> view;
    QStringList openedWindows;

    void SetUp() override
    {
        AppStateTest::SetUp();
        UiSetup::installTranslations();
        view = std::make_unique<ContentViewModel>(*state, *settings);
        WindowNavigator::shared().setHandler(
            [this](const QString &identifier) { openedWindows.append(identifier); });
    }

    void TearDown() override
    {
        // The navigator is shared and outlives the fixture, while the handler captures this; left
        // in place, it would point to a destroyed test.
        WindowNavigator::shared().setHandler(nullptr);
        view.reset();
        AppStateTest::TearDown();
    }

    // Keeps the order of the model, so the comparisons check the order of the names as well.
    QStringList filteredNames() const
    {
        QStringList names;
        for (const auto &source : view->filteredApps()->sources())
            names.append(source.name);
        return names;
    }

    void typeAndSettle(const QString &text)
    {
        view->setAppFilter(text);
        // The debounced filter holds the text as typed, white space included, so it can be
        // compared unchanged. A failed ASSERT leaves just this helper; the calling test goes on.
        ASSERT_TRUE(spinUntil([&] { return view->debouncedFilter() == text; }));
    }
};

} // namespace

TEST_F(ContentViewModelTest, TheStatusLineCountsTheArmedSourcesWithPluralAgreement)
{
    list({app(10, "org.a", "Alpha"), app(11, "org.b", "Beta")}, {mic(1, "m1", "Mic")});
    EXPECT_EQ(view->statusText(), "Select sources below");
    select("app:org.a");
    // One source takes the singular; the count of three further down adds up applications and
    // microphones.
    EXPECT_EQ(view->statusText(), QString::fromUtf8("Ready · 1 source armed"));
    select("app:org.b");
    select("mic:m1");
    EXPECT_EQ(view->statusText(), QString::fromUtf8("Ready · 3 sources armed"));
    EXPECT_EQ(view->statusStyle(), "secondary");
}

TEST_F(ContentViewModelTest, ClickingRecordWithNothingSelectedAsksForASourceInsteadOfStarting)
{
    list({app(10, "org.a", "Alpha")});
    view->recordButtonClicked();
    // No engine was made, so the click did not get as far as a start.
    EXPECT_TRUE(engines.empty());
    EXPECT_EQ(view->statusText(), "First, tick a source below");
    EXPECT_EQ(view->statusStyle(), "orange");
    EXPECT_TRUE(view->statusBold());
    // The prompt gives way to the usual text by itself; 10s is the limit of the wait, not its
    // length.
    ASSERT_TRUE(spinUntil([&] { return view->statusText() == "Select sources below"; }, 10s));
    EXPECT_FALSE(view->statusBold());
}

TEST_F(ContentViewModelTest, StartingAndStoppingShowTheirStatusAndLockTheButton)
{
    list({app(10, "org.a", "Alpha")});
    select("app:org.a");
    EXPECT_TRUE(view->recordEnabled());
    // The 300 ms keep the starting and stopping states open long enough to be read.
    scriptEngine = [](FakeRecordingEngine &engine) {
        engine.startDuration = 300ms;
        engine.stopDuration = 300ms;
    };
    view->recordButtonClicked();
    // Checked without running the event loop: the click itself has to enter the starting state,
    // which locks the button against a second click.
    ASSERT_TRUE(state->isStartingRecording());
    EXPECT_EQ(view->statusText(), QString::fromUtf8("Starting…"));
    EXPECT_EQ(view->statusStyle(), "amber");
    EXPECT_FALSE(view->recordEnabled());
    EXPECT_TRUE(view->controlsLocked());

    ASSERT_TRUE(spinUntil([&] { return state->isRecording(); }));
    EXPECT_EQ(view->statusText(), "Recording");
    EXPECT_EQ(view->statusStyle(), "signalRed");
    EXPECT_TRUE(view->recordEnabled());

    // During a recording the same button stops it.
    view->recordButtonClicked();
    ASSERT_TRUE(spinUntil([&] { return state->isStoppingRecording(); }));
    EXPECT_EQ(view->statusText(), QString::fromUtf8("Saving…"));
    EXPECT_FALSE(view->recordEnabled());
    ASSERT_TRUE(spinUntil([&] { return !state->isBusy(); }));
    // Still the engine of the first click; the second one did not start another recording.
    EXPECT_EQ(engines.size(), 1u);
}

TEST_F(ContentViewModelTest, TheSavedMessageStaysHiddenWhileARecordingRuns)
{
    list({app(10, "org.a", "Alpha")});
    select("app:org.a");
    record();
    QSignalSpy banners(view.get(), &ContentViewModel::bannersChanged);
    state->setSavedMessage(QStringLiteral("Saved to ~ ▸ Music"));
    // The banner needs both a saved message and no running recording. The signal comes all the
    // same, so a view reads the visibility again.
    EXPECT_FALSE(view->savedBannerVisible());
    EXPECT_GE(banners.count(), 1);

    waitFor(state->stopRecording());
    ASSERT_TRUE(state->savedMessage().has_value());
    EXPECT_TRUE(view->savedBannerVisible());
    EXPECT_TRUE(view->hasLastRecording());
    EXPECT_TRUE(view->lastRecordingName().startsWith("Recording "));

    // Clears the message in the application state too, not just the banner.
    view->dismissSaved();
    EXPECT_FALSE(state->savedMessage().has_value());
    EXPECT_FALSE(view->savedBannerVisible());
}

TEST_F(ContentViewModelTest, DismissingAWarningRemovesEveryEqualWarning)
{
    // The two Alpha warnings are equal, and a warning is dismissed by its text, so one call
    // removes both and leaves Beta.
    state->setSourceWarnings(
        {"Alpha played no audio.", "Beta played no audio.", "Alpha played no audio."});
    EXPECT_EQ(view->warnings().size(), 3);
    view->dismissWarning("Alpha played no audio.");
    EXPECT_EQ(state->sourceWarnings(), QStringList{"Beta played no audio."});
}

TEST_F(ContentViewModelTest, DismissingTheErrorClearsIt)
{
    state->setErrorMessage(QStringLiteral("The recordings folder could not be opened."));
    EXPECT_TRUE(view->errorBannerVisible());
    EXPECT_EQ(view->errorText(), "The recordings folder could not be opened.");
    // The view model keeps no copy that could linger: the message goes from the state and the
    // banner with it.
    view->dismissError();
    EXPECT_FALSE(state->errorMessage().has_value());
    EXPECT_FALSE(view->errorBannerVisible());
}

TEST_F(ContentViewModelTest, TypingWithinTheDebounceFiltersOnceByTheFullText)
{
    // All three names contain "s" and two contain "sa", so a pass on a partial text would show a
    // different list from "saf".
    list({app(10, "org.s", "Safari"), app(11, "org.m", "Music"), app(12, "org.x", "Sax")});
    view->windowShown();
    EXPECT_EQ(filteredNames(), (QStringList{"Safari", "Music", "Sax"}));
    QSignalSpy passes(view.get(), &ContentViewModel::filteredAppsChanged);

    // Three keystrokes 30 ms apart fall within one debounce, so they must end in a single pass
    // with the last text.
    for (const char *text : {"s", "sa", "saf"}) {
        view->setAppFilter(QString::fromLatin1(text));
        spinFor(30ms);
    }
    EXPECT_EQ(passes.count(), 0) << "no keystroke filters on its own";
    ASSERT_TRUE(spinUntil([&] { return passes.count() > 0; }));
    // Leaves time for a late second pass to show up before the count is checked.
    spinFor(400ms);
    EXPECT_EQ(passes.count(), 1);
    EXPECT_EQ(view->debouncedFilter(), "saf");
    EXPECT_EQ(filteredNames(), QStringList{"Safari"});
}

TEST_F(ContentViewModelTest, TheFilterIgnoresCaseAndSurroundingWhiteSpace)
{
    list({app(10, "org.s", "safari"), app(11, "org.m", "Music")});
    view->windowShown();
    // White space alone counts as no filter, so both names stay.
    typeAndSettle("   \n");
    EXPECT_EQ(filteredNames(), (QStringList{"safari", "Music"}));
    typeAndSettle(" SAF ");
    EXPECT_EQ(filteredNames(), QStringList{"safari"});
}

TEST_F(ContentViewModelTest, ARefreshAddsAndRemovesMatchingApplicationsWhileFiltered)
{
    list({app(10, "org.f", "Firefox"), app(11, "org.n", "Files")});
    view->windowShown();
    typeAndSettle("fire");
    EXPECT_EQ(filteredNames(), QStringList{"Firefox"});
    // The filter typed before applies to the new list without being typed again: Firewall comes
    // in, Files stays out.
    list({app(10, "org.f", "Firefox"), app(12, "org.w", "Firewall"), app(11, "org.n", "Files")});
    EXPECT_EQ(filteredNames(), (QStringList{"Firefox", "Firewall"}));
    // Firefox is no longer listed, so it drops out although it matches the filter.
    list({app(12, "org.w", "Firewall")});
    EXPECT_EQ(filteredNames(), QStringList{"Firewall"});
}

TEST_F(ContentViewModelTest, ShowingTheWindowOpensOnboardingUntilItIsCompleted)
{
    view->windowShown();
    view->windowHidden();
    view->windowShown();
    // Each showing asks again while completion is not stored, so two showings give two entries.
    EXPECT_EQ(openedWindows, (QStringList{"onboarding", "onboarding"}));

    settings->setHasCompletedOnboarding(true);
    view->windowHidden();
    view->windowShown();
    // The count stays at the two requests from before, as the third showing finds onboarding
    // completed.
    EXPECT_EQ(openedWindows.size(), 2);
}

TEST_F(ContentViewModelTest, ShowingTheWindowRefreshesTheListsAtOnce)
{
    {
        // Changed directly under the lock rather than through list(), so it is the showing of the
        // window that has to bring them in.
        std::lock_guard guard(listingLock);
        processes = {app(10, "org.a", "Alpha")};
        devices = {mic(1, "m1", "Desk Mic")};
    }
    view->windowShown();
    ASSERT_TRUE(spinUntil([&] { return view->micSources()->count() == 1; }));
    ASSERT_TRUE(spinUntil([&] { return view->filteredApps()->count() == 1; }));
    // The system source is there although neither list above names it.
    EXPECT_EQ(view->systemSources()->count(), 1);

    // Hidden, the lists stop following the machine until the window shows again.
    view->windowHidden();
    {
        std::lock_guard guard(listingLock);
        processes = {app(10, "org.a", "Alpha"), app(11, "org.b", "Beta")};
    }
    // Long enough for a periodic refresh to show itself: a list still following the machine would
    // have picked up Beta.
    spinFor(6s);
    EXPECT_EQ(view->filteredApps()->count(), 1);
    view->windowShown();
    EXPECT_TRUE(spinUntil([&] { return view->filteredApps()->count() == 2; }));
    view->windowHidden();
}

TEST_F(ContentViewModelTest, NamesTheDesktopsFileManagerWhenItIsKnown)
{
    // No file manager is named yet, so the texts fall back to general wording.
    EXPECT_EQ(view->revealActionText(), "Show in File Manager");
    EXPECT_EQ(view->lastRecordingToolTip(), "Show the last recording in the file manager");
    EXPECT_EQ(view->recordingsFolderToolTip(), "Open the recordings folder in the file manager");

    workspace->fileManager = "Files";
    // A second view model, because the name was set after the fixture had built its own.
    ContentViewModel named(*state, *settings);
    EXPECT_EQ(named.revealActionText(), "Show in Files");
    EXPECT_EQ(named.lastRecordingToolTip(), "Show the last recording in Files");
    EXPECT_EQ(named.recordingsFolderToolTip(), "Open the recordings folder in Files");
}
