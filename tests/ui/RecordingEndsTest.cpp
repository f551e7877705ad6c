// What the window leaves behind when a recording starts and ends: no tip naming what the record
// button did before, no lit segment on the meter of the mix, no level in a source's row or in
// the tray panel.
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
            if (engines.empty())
                return;
            engines.back()->levelStore->updatePeak(level, QStringLiteral("master"));
            engines.back()->levelStore->updatePeak(level, QStringLiteral("app:org.a"));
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

// The source row's level and the tray panel's bar of the mix, whether their windows are shown
// when the recording ends or come back after it: the first frame shown after the end is dark.
TEST_F(RecordingEndsTest, TheLevelsOfTheSourceRowsAndOfTheTrayPanelAreDarkOnceTheRecordingEnds)
{
    QQuickItem *root =
        show("ContentView { objectName: \"content\"; anchors.fill: parent }", {640, 560});
    ASSERT_TRUE(root);
    QMetaObject::invokeMethod(itemNamed(root, "content"), "windowShown");
    std::unique_ptr<QQuickWindow> tray(qml->create<QQuickWindow>(
        "import QtQuick\nimport Corvella.Ui\nWindow {\n width: 300; height: 140\n"
        " RecordingMenuBarView {}\n}"));
    ASSERT_TRUE(tray);
    select("app:org.a");
    const auto rowBar = [&]() -> QQuickItem * {
        for (QQuickItem *bar : itemsNamed(root, "faderLevel")) {
            if (bar->parentItem()->property("sourceId").toString() == "app:org.a")
                return bar;
        }
        return nullptr;
    };
    ASSERT_TRUE(spinUntil([&] { return rowBar(); }));
    QQuickItem *panelBar = itemNamed(tray->contentItem(), "levelBar");
    ASSERT_TRUE(panelBar);

    for (const bool hiddenAtTheEnd : {false, true}) {
        SCOPED_TRACE(hiddenAtTheEnd ? "hidden at the end" : "shown at the end");
        tray->show();
        ASSERT_TRUE(spinUntil([&] { return tray->isExposed() && window->isExposed(); }));
        record();
        audio.start();
        level = 0.8f;
        ASSERT_TRUE(spinUntil([&] { return rowBar()->width() > 20 && panelBar->width() > 20; }))
            << rowBar()->width() << " " << panelBar->width();
        if (hiddenAtTheEnd) {
            window->hide();
            tray->hide();
            spinFor(150ms);
        }
        waitFor(state->stopRecording());
        audio.stop();
        level = 0;
        // What each window draws first once it shows after the end.
        QObject scope;
        qreal firstRowWidth = -1;
        qreal firstPanelWidth = -1;
        QObject::connect(window.get(), &QQuickWindow::beforeSynchronizing, &scope, [&] {
            if (firstRowWidth < 0)
                firstRowWidth = rowBar()->width();
        });
        QObject::connect(tray.get(), &QQuickWindow::beforeSynchronizing, &scope, [&] {
            if (firstPanelWidth < 0)
                firstPanelWidth = panelBar->width();
        });
        window->show();
        tray->show();
        ASSERT_TRUE(spinUntil([&] { return firstRowWidth >= 0 && firstPanelWidth >= 0; }));
        EXPECT_EQ(firstRowWidth, 0);
        EXPECT_EQ(firstPanelWidth, 0);
        spinFor(300ms);
        EXPECT_EQ(rowBar()->width(), 0);
        EXPECT_EQ(panelBar->width(), 0);
    }
    EXPECT_TRUE(qml->warnings.isEmpty()) << qml->warnings.join("\n").toStdString();
}
