#include "session/RecordingTimer.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace corvella;
using namespace std::chrono_literals;

TEST(RecordingTimer, FormatsBothClockTexts)
{
    struct Case {
        double seconds;
        const char *clock;
        const char *compact;
    } cases[] = {
        {0, "0:00:00", "00:00"},      {59.9, "0:00:59", "00:59"},
        {665, "0:11:05", "11:05"},    {3599, "0:59:59", "59:59"},
        {3600, "1:00:00", "1:00:00"}, {360000, "100:00:00", "100:00:00"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(RecordingTimer::clockText(c.seconds), c.clock) << c.seconds;
        EXPECT_EQ(RecordingTimer::compactClockText(c.seconds), c.compact) << c.seconds;
    }
}

TEST(RecordingTimer, TicksFromTheStartDateAndKeepsTheLastValueAfterStop)
{
    RecordingTimer timer;
    int notifications = 0;
    QObject::connect(&timer, &RecordingTimer::elapsedChanged, [&] { ++notifications; });

    timer.start(QDateTime::currentDateTime().addSecs(-75));
    EXPECT_GE(timer.elapsed(), 75.0); // the first update happens at once
    EXPECT_EQ(timer.compactClockText(), "01:15");
    ASSERT_TRUE(test::spinUntil([&] { return notifications >= 3; }, 5s));

    timer.stop();
    const double final = timer.elapsed();
    test::spinFor(700ms);
    EXPECT_EQ(timer.elapsed(), final);

    timer.start(QDateTime::currentDateTime());
    EXPECT_LT(timer.elapsed(), 0.5);
    EXPECT_EQ(timer.clockText(), "0:00:00");
    timer.stop();
}

TEST(RecordingTimer, ShowsZeroForAStartDateInTheFuture)
{
    RecordingTimer timer;
    timer.start(QDateTime::currentDateTime().addSecs(30));
    test::spinFor(600ms);
    EXPECT_EQ(timer.elapsed(), 0.0);
    timer.stop();
}

// The texts change once a second, so the timer notifies once a second, just after the second
// begins, however far into a second the recording started.
TEST(RecordingTimer, NotifiesOnceASecondJustAfterTheSecondBegins)
{
    RecordingTimer timer;
    QStringList shown;
    QList<double> at;
    QObject::connect(&timer, &RecordingTimer::elapsedChanged, [&] {
        shown << timer.clockText();
        at << timer.elapsed();
    });
    // Started 0.45 s into the recording, as when the engine took that long to start.
    timer.start(QDateTime::currentDateTime().addMSecs(-450));
    ASSERT_TRUE(test::spinUntil([&] { return shown.size() >= 3; }, 6s));
    timer.stop();
    EXPECT_EQ(shown, (QStringList{"0:00:01", "0:00:02", "0:00:03"})) << "a text came twice";
    for (const double seconds : at) {
        // A tick every half second from the start would show each second 0.45 s late.
        EXPECT_LT(seconds - std::trunc(seconds), 0.3) << seconds;
    }
}
