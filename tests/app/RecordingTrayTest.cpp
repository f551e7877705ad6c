#include "app/RecordingTray.h"
#include "session/AppStateFixture.h"

#include <QAction>
#include <QMenu>

using namespace corvella;
using namespace corvella::test;

namespace {

class RecordingTrayTest : public AppStateTest {
protected:
    int mainWindowOpened = 0;
    std::unique_ptr<RecordingTray> tray;

    void SetUp() override
    {
        AppStateTest::SetUp();
        tray = std::make_unique<RecordingTray>(
            *state, timer, [] { return nullptr; }, [this](const QString &) { ++mainWindowOpened; });
        list({app(10, "org.a", "Alpha")});
        select("app:org.a");
    }

    void TearDown() override
    {
        tray.reset();
        AppStateTest::TearDown();
    }

    QAction *action(const QString &text) const
    {
        if (!tray->menu())
            return nullptr;
        for (QAction *candidate : tray->menu()->actions()) {
            if (candidate->text() == text)
                return candidate;
        }
        return nullptr;
    }
};

} // namespace

TEST_F(RecordingTrayTest, IsThereExactlyWhileARecordingRuns)
{
    EXPECT_FALSE(tray->isShown());
    record();
    EXPECT_TRUE(tray->isShown());
    EXPECT_TRUE(tray->toolTip().startsWith("Corvella Record, recording, "))
        << tray->toolTip().toStdString();
    waitFor(state->stopRecording());
    EXPECT_FALSE(tray->isShown());
    EXPECT_EQ(tray->menu(), nullptr);
}

TEST_F(RecordingTrayTest, ItsMenuOpensTheMainWindowAndStopsTheRecording)
{
    record();
    QAction *open = action("Open Corvella Record");
    ASSERT_NE(open, nullptr);
    open->trigger();
    EXPECT_EQ(mainWindowOpened, 1);
    EXPECT_TRUE(state->isRecording());

    QAction *stop = action("Stop");
    ASSERT_NE(stop, nullptr);
    stop->trigger();
    ASSERT_TRUE(spinUntil([&] { return !state->isBusy(); }));
    EXPECT_EQ(engines.back()->stopCalls, 1);
    EXPECT_TRUE(state->savedMessage());
    EXPECT_FALSE(tray->isShown());
}
