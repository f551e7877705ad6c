// A hidden or minimised window takes no levels and no clock updates (its level poll rests), and
// its first frame when shown again has the current level and time. The main view in a real
// offscreen window over the application state, a fake engine's real level store fed as audio
// would feed it.

#include "ViewWindowFixture.h"
#include "engine/AudioLevelTracker.h"

#include <QMetaProperty>
#include <QSignalSpy>
#include <QTimer>

using namespace corvella;
using namespace corvella::test;
using namespace std::chrono_literals;

namespace {

class HiddenWindowTest : public ViewWindowTest {
protected:
    const QString appId = QStringLiteral("app:org.a");
    const QString master = QStringLiteral("master");
    QTimer audio; // feeds the store as the capture threads do, every 20 ms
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
            engines[0]->levelStore->updatePeak(level, master);
            engines[0]->levelStore->updatePeak(level, appId);
        });
    }

    void TearDown() override
    {
        audio.stop();
        ViewWindowTest::TearDown();
    }

    // Every change notified by the properties that show a level or the time.
    struct Watched {
        QQuickItem *item;
        const char *property;
    };
    static std::vector<std::unique_ptr<QSignalSpy>> spyOn(const std::vector<Watched> &watched)
    {
        std::vector<std::unique_ptr<QSignalSpy>> spies;
        for (const Watched &w : watched) {
            const QMetaObject *meta = w.item->metaObject();
            const QMetaProperty property = meta->property(meta->indexOfProperty(w.property));
            spies.push_back(std::make_unique<QSignalSpy>(w.item, property.notifySignal()));
        }
        return spies;
    }
};

} // namespace

TEST_F(HiddenWindowTest, AHiddenOrMinimisedWindowTakesNoUpdatesAndShowsTheCurrentOnesAtOnce)
{
    QQuickItem *root =
        show("ContentView { objectName: \"content\"; anchors.fill: parent }", {640, 560});
    ASSERT_TRUE(root);
    QMetaObject::invokeMethod(itemNamed(root, "content"), "windowShown");
    ASSERT_TRUE(spinUntil([&] { return itemsNamed(root, "rowButton").size() == 2; }));
    select(appId);
    // The level bar in the fader of the application's row.
    const auto appBar = [&]() -> QQuickItem * {
        for (QQuickItem *bar : itemsNamed(root, "faderLevel")) {
            if (bar->parentItem()->property("sourceId").toString() == appId)
                return bar;
        }
        return nullptr;
    };
    ASSERT_TRUE(spinUntil([&] { return appBar(); }));
    record();
    audio.start();
    QQuickItem *meter = itemNamed(root, "masterMeter");
    QQuickItem *button = itemNamed(root, "recordButton");
    QQuickItem *clock = itemNamed(root, "timecode");
    QQuickItem *bar = appBar();
    ASSERT_TRUE(meter && button && clock && bar);
    level = 0.8f;
    ASSERT_TRUE(spinUntil([&] { return meter->property("level").toFloat() == 0.8f; }));

    struct Way {
        const char *name;
        void (QWindow::*hide)();
    };
    for (const Way way :
         {Way{"hidden", &QWindow::hide}, Way{"minimised", &QWindow::showMinimized}}) {
        SCOPED_TRACE(way.name);
        const int barWidthAtLoud = int(bar->width());
        (window.get()->*way.hide)();
        ASSERT_TRUE(spinUntil([&] { return !AudioLevelTracker::shared().hasListeners(); }))
            << "a view still listens to the levels";
        spinFor(150ms); // the poll's last step
        const QHash<QString, float> restedAt = AudioLevelTracker::shared().levelValues();
        auto spies = spyOn({{meter, "level"},
                            {button, "rawLevel"},
                            {button, "pulsePhase"},
                            {clock, "text"},
                            {bar, "width"}});
        QObject scope; // ends this pass's connections
        int frames = 0;
        QObject::connect(window.get(), &QQuickWindow::frameSwapped, &scope, [&] { ++frames; });

        // A loud stretch, then a quiet current level; the clock passes at least one second.
        level = 0.95f;
        spinFor(400ms);
        level = 0.3f;
        const QString timeBefore = clock->property("text").toString();
        ASSERT_TRUE(spinUntil([&] { return timer.clockText() != timeBefore; }, 3s));
        spinFor(200ms);
        for (const auto &spy : spies)
            EXPECT_EQ(spy->count(), 0) << spy->signal().constData() << " changed while hidden";
        EXPECT_EQ(frames, 0);
        EXPECT_EQ(AudioLevelTracker::shared().levelValues(), restedAt) << "the poll went on";

        // What the first frame shows once the window is back.
        float firstLevel = -1;
        float firstButtonLevel = -1;
        int firstBarWidth = -1;
        QString firstTime;
        QString timeThen;
        QObject::connect(
            window.get(), &QQuickWindow::beforeSynchronizing, &scope,
            [&] {
                if (firstLevel >= 0)
                    return;
                firstLevel = meter->property("level").toFloat();
                firstButtonLevel = button->property("rawLevel").toFloat();
                firstBarWidth = int(bar->width());
                firstTime = clock->property("text").toString();
                timeThen = timer.clockText();
            },
            Qt::DirectConnection);
        window->showNormal();
        ASSERT_TRUE(spinUntil([&] { return frames > 0; })) << "the window drew nothing";
        EXPECT_FLOAT_EQ(firstLevel, 0.3f) << "not the current level";
        EXPECT_FLOAT_EQ(firstButtonLevel, 0.3f);
        EXPECT_GT(firstBarWidth, 0);
        EXPECT_LT(firstBarWidth, barWidthAtLoud);
        EXPECT_EQ(firstTime, timeThen) << "not the current time";
        EXPECT_TRUE(AudioLevelTracker::shared().hasListeners());

        // And it follows the levels again.
        level = 0.8f;
        ASSERT_TRUE(spinUntil([&] { return meter->property("level").toFloat() == 0.8f; }));
    }
    EXPECT_TRUE(qml->warnings.isEmpty()) << qml->warnings.join("\n").toStdString();
}
