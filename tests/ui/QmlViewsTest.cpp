/*
 * Shows the application's views in a window on top of the fixture's state and checks what a user
 * or a screen reader would find there. The tests bring the state to the point of interest, then
 * read properties of items found by object name, spinning the event loop in between where the
 * views need time to follow. The stop button's colour is taken from the drawn window instead and
 * judged by its contrast to white.
 */
#include "ViewWindowFixture.h"

#include <QAccessible>
#include <QQuickItem>
#include <QTest>

using namespace corvella;
using namespace corvella::test;
using namespace std::chrono_literals;

namespace {

int visibleCount(QQuickItem *root, const QString &name)
{
    int count = 0;
    for (QQuickItem *item : itemsNamed(root, name))
        count += item->isVisible() ? 1 : 0;
    return count;
}

using QmlViewsTest = ViewWindowTest;

} // namespace

TEST_F(QmlViewsTest, TheMainViewLoadsWithoutWarningsAndShowsTheState)
{
    list({app(10, "org.a", "Alpha", true), app(11, "org.b", "Beta")}, {mic(1, "m1", "Desk")});
    QQuickItem *root =
        show("ContentView { objectName: \"content\"; anchors.fill: parent }", {640, 560});
    ASSERT_TRUE(root);
    QMetaObject::invokeMethod(itemNamed(root, "content"), "windowShown");
    // Two applications, one microphone and one row the view adds itself make four.
    ASSERT_TRUE(spinUntil([&] { return itemsNamed(root, "rowButton").size() == 4; }));

    QQuickItem *status = itemNamed(root, "statusLine");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->property("text").toString(), "Select sources below");
    select("app:org.a");
    EXPECT_EQ(status->property("text").toString(), QString::fromUtf8("Ready · 1 source armed"));

    state->setErrorMessage(QStringLiteral("Something failed."));
    // The same warning twice must give two banners; equal texts are not merged.
    state->setSourceWarnings({"Alpha played no audio.", "Alpha played no audio."});
    spinFor(50ms);
    EXPECT_EQ(visibleCount(root, "errorBanner"), 1);
    EXPECT_EQ(visibleCount(root, "warningBanner"), 2);
    EXPECT_EQ(visibleCount(root, "savedBanner"), 0);
    EXPECT_TRUE(qml->warnings.isEmpty()) << qml->warnings.join("\n").toStdString();
}

TEST_F(QmlViewsTest, TheSavedBannerAppearsOnlyAfterTheRecordingEnded)
{
    list({app(10, "org.a", "Alpha")});
    QQuickItem *root = show("ContentView { anchors.fill: parent }", {640, 560});
    ASSERT_TRUE(root);
    select("app:org.a");
    record();
    // Set while recording, the message has to wait: its banner stays hidden until the recording
    // has been stopped.
    state->setSavedMessage(QStringLiteral("Saved."));
    spinFor(50ms);
    EXPECT_EQ(visibleCount(root, "savedBanner"), 0);
    waitFor(state->stopRecording());
    spinFor(50ms);
    EXPECT_EQ(visibleCount(root, "savedBanner"), 1);
    EXPECT_EQ(visibleCount(root, "lastRecordingButton"), 1);
}

TEST_F(QmlViewsTest, TheLevelBarIsEmptyAtSilenceAndFullFromFullScale)
{
    QQuickItem *root = show("LevelMeterView { objectName: \"meter\"; width: 200 }", {300, 50});
    ASSERT_TRUE(root);
    QQuickItem *meter = itemNamed(root, "meter");
    ASSERT_TRUE(meter);
    struct Case {
        double level, width;
    };
    // The bar's width is the level times the meter's 200, with the level held between 0 and 1:
    // 0.25 gives 50, -0.5 gives 0 and 3 gives 200.
    for (const Case c : {Case{0, 0}, Case{-0.5, 0}, Case{0.25, 50}, Case{1, 200}, Case{3, 200}}) {
        meter->setProperty("level", c.level);
        EXPECT_DOUBLE_EQ(itemNamed(meter, "levelBar")->width(), c.width) << c.level;
    }
}

TEST_F(QmlViewsTest, ReturnInTheTrayPanelStopsTheRecording)
{
    list({app(10, "org.a", "Alpha")});
    select("app:org.a");
    record();
    QQuickItem *root = show("RecordingMenuBarView { objectName: \"panel\" }", {300, 140});
    ASSERT_TRUE(root);
    QQuickItem *panel = itemNamed(root, "panel");
    window->requestActivate();
    ASSERT_TRUE(spinUntil([&] { return window->isActive(); }));
    // The key press is delivered to the item with active focus, so the window is made active and
    // the panel focused before it is sent.
    panel->forceActiveFocus();
    ASSERT_TRUE(panel->hasActiveFocus());
    QTest::keyClick(window.get(), Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return !state->isBusy(); }));
    EXPECT_FALSE(state->isRecording());
    ASSERT_EQ(engines.size(), 1u);
    EXPECT_EQ(engines[0]->stopCalls, 1);
    EXPECT_TRUE(qml->warnings.isEmpty()) << qml->warnings.join("\n").toStdString();
}

namespace {

// The WCAG relative luminance: each sRGB channel is made linear, then weighted. The weights add up
// to 1, so black gives 0 and white 1.
double relativeLuminance(QColor color)
{
    const auto channel = [](double c) {
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) +
           0.0722 * channel(color.blueF());
}

} // namespace

TEST_F(QmlViewsTest, TheTrayPanelsStopButtonIsReadableWhiteOnRed)
{
    list({app(10, "org.a", "Alpha")});
    select("app:org.a");
    record();
    QQuickItem *root = show("RecordingMenuBarView { objectName: \"panel\" }", {300, 140});
    ASSERT_TRUE(root);
    QQuickItem *stop = itemNamed(root, "stopButton");
    ASSERT_TRUE(stop);
    const QImage image = window->grabWindow();
    // Inside the button's edge, clear of its symbol and text.
    const QPointF inside = stop->mapToScene(QPointF(3, stop->height() / 2));
    // Scene coordinates are in logical pixels and the image in device pixels: at a ratio of 2,
    // scene x 20 is image column 40.
    const QColor background = image.pixelColor(QPoint(int(inside.x() * image.devicePixelRatio()),
                                                      int(inside.y() * image.devicePixelRatio())));
    // White's luminance of 1 plus 0.05 makes the 1.05. Pure red, at 0.2126, would reach only 1.05
    // / 0.2626, about 4.0, so the button's red has to be darker.
    const double contrast = 1.05 / (relativeLuminance(background) + 0.05);
    EXPECT_GE(contrast, 4.5) << background.name().toStdString();
    // Black would pass the contrast check too, so the red part must also be more than twice the
    // green.
    EXPECT_GT(background.red(), 2 * background.green()) << "still red";
}

TEST_F(QmlViewsTest, TheSettingsTabsAndTheirPagesHaveNamesForAScreenReader)
{
    QQuickItem *root = show("SettingsView { anchors.fill: parent }", {460, 420});
    ASSERT_TRUE(root);
    // A missing item or one without an accessible interface gives an empty name, so the comparison
    // fails instead of the test crashing.
    const auto accessibleName = [&](const char *name) {
        QQuickItem *item = itemNamed(root, QString::fromLatin1(name));
        QAccessibleInterface *face = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
        return face ? face->text(QAccessible::Name) : QString();
    };
    EXPECT_EQ(accessibleName("settingsTabs"), "Settings");
    EXPECT_EQ(accessibleName("generalPage"), "General");
    EXPECT_EQ(accessibleName("aboutPage"), "About");
    EXPECT_TRUE(qml->warnings.isEmpty()) << qml->warnings.join("\n").toStdString();
}
