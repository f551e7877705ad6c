#include "app/AppShell.h"
#include "app/RecordingTray.h"

#include <gtest/gtest.h>

using namespace corvella;

TEST(ShellTexts, TheRecordingCommandNamesWhatItWillDo)
{
    EXPECT_EQ(AppShell::recordingCommandText(false), "Start Recording");
    EXPECT_EQ(AppShell::recordingCommandText(true), "Stop Recording");
}

TEST(ShellTexts, TheTrayItemReadsOutTheElapsedTime)
{
    EXPECT_EQ(RecordingTray::accessibleLabel("12:07"), "Corvella Record, recording, 12:07");
}
