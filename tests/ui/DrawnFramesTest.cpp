// What the views draw while levels arrive: a frame only when the picture changes, and the record
// button's pulse at its own low rate. Counted in a real (offscreen) window.

#include "QmlTestSupport.h"
#include "engine/AudioLevelTracker.h"
#include "support/TestUtil.h"

#include <QElapsedTimer>
#include <QQuickItem>

using namespace corvella;
using namespace corvella::test;
using namespace std::chrono_literals;

namespace {

class DrawnFramesTest : public ::testing::Test {
protected:
    QmlTestEngine qml;
    std::unique_ptr<QQuickWindow> window;
    int frames = 0;

    QQuickItem *show(const QByteArray &item)
    {
        window = qml.create<QQuickWindow>("import QtQuick\nimport Corvella.Ui\n"
                                          "Window { width: 240; height: 140; color: \"#26231f\"\n" +
                                          item + "\n}");
        if (!window)
            return nullptr;
        QObject::connect(window.get(), &QQuickWindow::frameSwapped, [this] { ++frames; });
        window->show();
        EXPECT_TRUE(spinUntil([&] { return window->isExposed() && frames > 0; }));
        return window->contentItem()->childItems().value(0);
    }

    // Until no frame came for a while: the first frames and transitions are over.
    void waitUntilQuiet()
    {
        int seen = -1;
        QElapsedTimer limit;
        limit.start();
        while (seen != frames && limit.elapsed() < 20000) {
            seen = frames;
            spinFor(400ms);
        }
        ASSERT_EQ(seen, frames) << "the window never stopped drawing";
    }

    // Frames drawn while the master level is delivered as the level poll does, ten times a
    // second, for `deliveries` times; `elapsed` is how long that took (longer under load).
    int framesWhileDelivering(int deliveries, const std::function<float(int)> &level,
                              qint64 *elapsed = nullptr)
    {
        LevelPublisher *master = AudioLevelTracker::shared().publisher(QStringLiteral("master"));
        const int before = frames;
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < deliveries; ++i) {
            master->send(level(i));
            spinFor(100ms);
        }
        if (elapsed)
            *elapsed = clock.elapsed();
        spinFor(200ms);
        return frames - before;
    }
};

} // namespace

TEST_F(DrawnFramesTest, TheMeterDrawsOnlyWhenItsLitSegmentsChange)
{
    // 200 - 15 for the lamp: 23 segments of 8 pixels.
    QQuickItem *meter = show("SegmentedMeter { width: 200; height: 10; level: 0.5 }");
    ASSERT_TRUE(meter);
    waitUntilQuiet();
    int before = frames;
    for (const float level : {0.505f, 0.52f, 0.51f}) { // still 12 of 23 segments lit
        meter->setProperty("level", level);
        spinFor(150ms);
    }
    EXPECT_EQ(frames, before) << "a level within the same segment drew a frame";
    EXPECT_EQ(meter->property("accessibleValue").toString(), "51 percent");

    meter->setProperty("level", 0.7f);
    ASSERT_TRUE(spinUntil([&] { return frames > before; })) << "a new segment lit drew nothing";
}

TEST_F(DrawnFramesTest, TheRecordButtonPulsesInFiveStepsABeatAndNotAtAllUnderReducedMotion)
{
    QQuickItem *button = show("RecordButton { isRecording: true }");
    ASSERT_TRUE(button);
    waitUntilQuiet();
    // A steady level changes nothing but the pulse: five steps a 1.5-s beat (one each 0.3 s),
    // whatever the rate of the level (forty deliveries here, about 4 s).
    qint64 elapsed = 0;
    const int pulsing = framesWhileDelivering(
        40, [](int) { return 0.4f; }, &elapsed);
    EXPECT_GE(pulsing, 5) << "the ring did not pulse";
    EXPECT_LE(pulsing, elapsed / 300 + 3) << "the ring pulses faster than five steps a beat";
    const double phase = button->property("pulsePhase").toDouble();
    EXPECT_NEAR(phase * 5, std::round(phase * 5), 1e-9) << phase;

    button->setProperty("reduceMotion", true);
    waitUntilQuiet();
    EXPECT_EQ(framesWhileDelivering(20, [](int) { return 0.4f; }), 0);
    // A moving level still shows, in the glow.
    EXPECT_GT(framesWhileDelivering(10, [](int i) { return i % 2 ? 0.2f : 0.9f; }), 0);
}

TEST_F(DrawnFramesTest, LevelBarsDrawOnlyWhenTheyGrowOrShrinkByAWholePixel)
{
    struct Case {
        const char *item;
        float moved; // less than a pixel from 0.5
        float grown;
    };
    // A fader's bar reaches 1 at two thirds of its 170 pixels; the tray's bar at its 200.
    for (const Case &c : {Case{"ChannelFader { width: 170; level: 0.5 }", 0.503f, 0.6f},
                          Case{"LevelMeterView { width: 200; level: 0.5 }", 0.501f, 0.6f}}) {
        SCOPED_TRACE(c.item);
        QQuickItem *bar = show(c.item);
        ASSERT_TRUE(bar);
        waitUntilQuiet();
        const int before = frames;
        bar->setProperty("level", c.moved);
        spinFor(200ms);
        EXPECT_EQ(frames, before) << "a move of less than a pixel drew a frame";
        bar->setProperty("level", c.grown);
        EXPECT_TRUE(spinUntil([&] { return frames > before; })) << "a longer bar drew nothing";
        window.reset();
        frames = 0;
    }
}
