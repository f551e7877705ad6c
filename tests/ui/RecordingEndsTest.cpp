// What the window leaves behind when a recording starts and ends: no tip naming what the record
// button did before, no lit segment on the meter of the mix.
#include "ViewWindowFixture.h"
#include "engine/AudioLevelTracker.h"

#include <QQuickItem>
#include <QTest>
#include <QTimer>

using namespace corvella;
using namespace corvella::test;
using namespace std::chrono_literals;

namespace {

// The texts shown in the window, its popups' included.
void collectShownTexts(QQuickItem *item, QStringList &texts)
{
    if (!item->isVisible())
        return;
    const QVariant text = item->property("text");
    if (text.isValid() && !text.toString().isEmpty())
        texts << text.toString();
    for (QQuickItem *child : item->childItems())
        collectShownTexts(child, texts);
}

// How much brighter, in the most changed channel of any pixel, `picture` is than `before`: a lit
// segment stands out by far more than the header's shading, which follows its height.
int brightestDifference(const QImage &picture, const QImage &before)
{
    int most = 0;
    for (int y = 0; y < std::min(picture.height(), before.height()); ++y) {
        for (int x = 0; x < std::min(picture.width(), before.width()); ++x) {
            const QColor now = picture.pixelColor(x, y);
            const QColor was = before.pixelColor(x, y);
            most = std::max(
                {most, now.red() - was.red(), now.green() - was.green(), now.blue() - was.blue()});
        }
    }
    return most;
}

class RecordingEndsTest : public ViewWindowTest {
protected:
    QTimer audio; // feeds the master level as the capture threads do
    float level = 0;

    void SetUp() override
    {
        levelTracker = &AudioLevelTracker::shared(); // the one the views subscribe to
        ViewWindowTest::SetUp();
        list({app(10, "org.a", "Alpha", true)});
        audio.setInterval(20);
        QObject::connect(&audio, &QTimer::timeout, [this] {
            if (!engines.empty())
                engines.back()->levelStore->updatePeak(level, QStringLiteral("master"));
        });
    }
    void TearDown() override
    {
        audio.stop();
        ViewWindowTest::TearDown();
    }

    QStringList shownTexts() const
    {
        QStringList texts;
        collectShownTexts(window->contentItem(), texts);
        return texts;
    }
    QImage picture(QQuickItem *item) const
    {
        const QRectF area = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        return window->grabWindow().copy(area.toAlignedRect());
    }
};

} // namespace

TEST_F(RecordingEndsTest, TheRecordButtonsTipGoesAwayWhenItIsPressedAndNamesTheNewActionAfter)
{
    QQuickItem *root = show("ContentView { anchors.fill: parent }", {640, 560});
    ASSERT_TRUE(root);
    select("app:org.a");
    QQuickItem *button = itemNamed(root, "recordButton");
    ASSERT_TRUE(button);
    const QPoint centre = button->mapToScene(QPointF(button->width() / 2, 24)).toPoint();
    QTest::mouseMove(window.get(), centre);
    ASSERT_TRUE(spinUntil([&] { return shownTexts().contains("Start recording"); }, 3s))
        << shownTexts().join(" | ").toStdString();

    QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre);
    ASSERT_TRUE(spinUntil([&] { return state->isRecording(); }));
    // The pointer rests on the button, well past the tip's delay.
    EXPECT_TRUE(spinUntil([&] { return !shownTexts().contains("Start recording"); }, 2s))
        << shownTexts().join(" | ").toStdString();
    spinFor(1500ms);
    EXPECT_FALSE(shownTexts().contains("Start recording"));
    EXPECT_FALSE(shownTexts().contains("Stop recording")) << "the tip came back unasked";

    // Coming back, the pointer finds the tip of what the button does now.
    QTest::mouseMove(window.get(), QPoint(2, 2));
    spinFor(50ms);
    QTest::mouseMove(window.get(), centre);
    EXPECT_TRUE(spinUntil([&] { return shownTexts().contains("Stop recording"); }, 3s))
        << shownTexts().join(" | ").toStdString();
    EXPECT_TRUE(qml->warnings.isEmpty()) << qml->warnings.join("\n").toStdString();
}

TEST_F(RecordingEndsTest, TheMeterOfTheMixIsDarkOnceTheRecordingEnds)
{
    QQuickItem *root = show("ContentView { anchors.fill: parent }", {640, 560});
    ASSERT_TRUE(root);
    select("app:org.a");
    QQuickItem *meter = itemNamed(root, "masterMeter");
    ASSERT_TRUE(meter);
    spinFor(100ms);
    const QImage dark = picture(meter);

    record();
    audio.start();
    level = 0.8f;
    ASSERT_TRUE(spinUntil([&] { return meter->property("peak").toFloat() >= 0.75f; }));
    waitFor(state->stopRecording());
    audio.stop();
    EXPECT_TRUE(spinUntil([&] {
        return meter->property("level").toFloat() == 0 && meter->property("peak").toFloat() == 0;
    })) << meter->property("peak").toFloat();
    spinFor(100ms);
    EXPECT_LT(brightestDifference(picture(meter), dark), 24) << "a segment is still lit";
    EXPECT_TRUE(qml->warnings.isEmpty()) << qml->warnings.join("\n").toStdString();
}
