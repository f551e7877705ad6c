/*
 * Tests the general and about tabs of the settings, the update button and the help view, mostly by
 * loading the real QML and reading properties of items found by object name. The fixture puts the
 * test's state, timer and settings into the shared view context, from where the views take them,
 * so a view must be created after SetUp. Changes are made through the controls, the model or the
 * state, and then checked on the other sides. Version texts are checked as plain functions,
 * without a view.
 */
#include "engine/RecordingFiles.h"
#include "session/AppStateFixture.h"
#include "ui/GeneralSettingsModel.h"
#include "ui/ProductSettings.h"
#include "ui/QmlTestSupport.h"
#include "ui/UpdaterLink.h"
#include "ui/VersionText.h"
#include "ui/ViewContext.h"

#include <QQuickItem>
#include <QSignalSpy>

using namespace corvella;
using namespace corvella::test;
using namespace std::chrono_literals;

namespace {

class SettingsViewTest : public AppStateTest {
protected:
    QmlTestEngine qml;

    void SetUp() override
    {
        // The base fixture comes first because the context is handed its state and settings.
        AppStateTest::SetUp();
        ViewContext::shared().install(state.get(), &timer, settings.get());
    }
    void TearDown() override
    {
        // The context is shared by the whole process, so it must not keep pointers to this test's
        // objects. The views are local to the test bodies and are gone by now.
        ViewContext::shared().install(nullptr, nullptr, nullptr);
        AppStateTest::TearDown();
    }

    // Walks the visual tree, which also holds the items that repeaters made.
    static QQuickItem *find(QQuickItem *item, const QString &name)
    {
        // The search goes depth first and returns the first match, so a name used twice yields the
        // earlier item in the tree.
        if (item->objectName() == name)
            return item;
        for (QQuickItem *inner : item->childItems()) {
            if (QQuickItem *found = find(inner, name))
                return found;
        }
        return nullptr;
    }

    QQuickItem *child(QQuickItem *root, const char *name)
    {
        QQuickItem *found = find(root, QString::fromLatin1(name));
        // ASSERT_TRUE cannot be used in a function that returns a value. A missing item fails the
        // test here but still comes back as null, so a test that goes on to use it should assert
        // first.
        EXPECT_TRUE(found) << name;
        return found;
    }
};

} // namespace

TEST_F(SettingsViewTest, AnUnknownStoredFormatShowsM4AAndPickingWavStoresWav)
{
    // None of the five options stands for this value, so the view has to fall back to one without
    // writing it to the settings.
    state->setRecordingFormatRaw("mp3");
    auto view = qml.create<QQuickItem>("import Corvella.Ui\nGeneralSettingsView {}");
    ASSERT_TRUE(view);
    auto *m4a = child(view.get(), "formatOption0");
    auto *wav = child(view.get(), "formatOption1");
    auto *aiff = child(view.get(), "formatOption2");
    auto *flac = child(view.get(), "formatOption3");
    auto *opus = child(view.get(), "formatOption4");
    ASSERT_TRUE(m4a && wav && aiff && flac && opus);
    EXPECT_EQ(m4a->property("text").toString(), displayName(RecordingFormat::m4a));
    EXPECT_EQ(flac->property("text").toString(), displayName(RecordingFormat::flac));
    EXPECT_EQ(opus->property("text").toString(), displayName(RecordingFormat::opus));
    EXPECT_TRUE(m4a->property("checked").toBool());
    EXPECT_FALSE(wav->property("checked").toBool());
    EXPECT_EQ(state->recordingFormatRaw(), "mp3") << "showing a choice does not store it";

    // toggle() changes the check mark but does not emit toggled, which Qt Quick Controls keeps for
    // the user's own input. Emitting it by hand completes what a click would do; without it
    // nothing would be stored.
    QMetaObject::invokeMethod(wav, "toggle");
    QMetaObject::invokeMethod(wav, "toggled");
    EXPECT_EQ(state->recordingFormatRaw(), "wav");
    EXPECT_EQ(settings->recordingFormat(), "wav");
    EXPECT_TRUE(wav->property("checked").toBool());
    EXPECT_FALSE(m4a->property("checked").toBool());

    // After a pick in the view, changes made directly to the state must still move the check mark.
    state->setRecordingFormatRaw("aiff");
    EXPECT_TRUE(aiff->property("checked").toBool());
    state->setRecordingFormatRaw("opus");
    EXPECT_TRUE(opus->property("checked").toBool());
    EXPECT_TRUE(qml.warnings.isEmpty()) << qml.warnings.join('\n').toStdString();
}

TEST_F(SettingsViewTest, TheControlsStayLockedWithTheNoteWhileARecordingIsStopping)
{
    list({app(10, "org.a", "Alpha")});
    select("app:org.a");
    // The slow stop keeps the state in its stopping phase long enough to look at the controls. It
    // is scripted before record(), which brings the engine into use.
    scriptEngine = [](FakeRecordingEngine &engine) { engine.stopDuration = 400ms; };
    auto view = qml.create<QQuickItem>("import Corvella.Ui\nGeneralSettingsView {}");
    ASSERT_TRUE(view);
    auto *picker = child(view.get(), "formatPicker");
    auto *choose = child(view.get(), "chooseFolderButton");
    auto *note = child(view.get(), "busyNote");
    EXPECT_TRUE(picker->isEnabled());
    EXPECT_TRUE(choose->isEnabled());
    EXPECT_FALSE(note->isVisible());

    record();
    EXPECT_FALSE(picker->isEnabled());
    EXPECT_FALSE(choose->isEnabled());
    EXPECT_TRUE(note->isVisible());

    // The task is kept and not yet awaited, so the checks below see the time between the request
    // to stop and its completion.
    Task<void> stopping = state->stopRecording();
    ASSERT_TRUE(state->isStoppingRecording());
    EXPECT_FALSE(picker->isEnabled());
    EXPECT_FALSE(choose->isEnabled());
    EXPECT_TRUE(note->isVisible());
    // A format picked while locked is refused.
    GeneralSettingsModel model(*state);
    // Calling the model goes round the disabled picker and shows that the refusal does not rest on
    // the controls alone. Index 2 would be AIFF; the stored m4a has to stay.
    model.chooseFormat(2);
    EXPECT_EQ(state->recordingFormatRaw(), "m4a");

    waitFor(stopping);
    EXPECT_TRUE(picker->isEnabled());
    EXPECT_TRUE(choose->isEnabled());
    EXPECT_FALSE(note->isVisible());
}

TEST_F(SettingsViewTest, TheFolderRowShowsTheDefaultFolderAndKeepsItWhenTheChooserIsCancelled)
{
    // An empty stored path stands for the default folder, which the model resolves in each of its
    // three forms.
    state->setRecordingsFolderPath(QString());
    GeneralSettingsModel model(*state);
    EXPECT_EQ(model.folderURL(), defaultRecordingsFolder());
    EXPECT_EQ(model.folderText(), displayPath(defaultRecordingsFolder()));
    EXPECT_EQ(model.folderPath(), defaultRecordingsFolder().toLocalFile());

    // An empty URL stands for a cancelled chooser. The short wait gives a wrongly accepted choice
    // time to arrive, since choices may be stored only after the call returns.
    model.chooseFolder(QUrl());
    spinFor(50ms);
    // The path stays empty; the default folder is not written out in its place.
    EXPECT_EQ(state->recordingsFolderPath(), QString());

    const QString chosen = dir.filePath("Elsewhere");
    model.chooseFolder(QUrl::fromLocalFile(chosen));
    ASSERT_TRUE(spinUntil([&] { return state->recordingsFolderPath() == chosen; }));
    EXPECT_EQ(settings->recordingsFolderPath(), chosen);
}

TEST_F(SettingsViewTest, AVeryLongFolderIsElidedInTheMiddleWithTheWholePathAsTooltip)
{
    // Thirty repeats make 150 characters on top of the temporary folder's own path, far more than
    // a view 460 wide can show on one line.
    const QString longPath = dir.filePath(QString("Deep/").repeated(30) + "Recordings");
    state->setRecordingsFolderPath(longPath);
    auto view = qml.create<QQuickItem>("import Corvella.Ui\nGeneralSettingsView { width: 460 }");
    ASSERT_TRUE(view);
    auto *label = child(view.get(), "folderText");
    EXPECT_EQ(label->property("elide").toInt(), int(Qt::ElideMiddle));
    EXPECT_EQ(label->property("maximumLineCount").toInt(), 1);
    // The implicit width is that of the whole text, so a smaller actual width shows that the text
    // really is cut and not merely allowed to be.
    EXPECT_LT(label->width(), label->property("implicitWidth").toReal());
    QObject *attached = nullptr;
    // The tooltip's attached object has no object name. It is recognised among the label's
    // children as the one that has both a delay and a text.
    for (QObject *object : label->children()) {
        if (object->metaObject()->indexOfProperty("delay") >= 0 &&
            object->metaObject()->indexOfProperty("text") >= 0)
            attached = object;
    }
    ASSERT_TRUE(attached) << "the label has a tooltip";
    EXPECT_EQ(attached->property("text").toString(), longPath);
}

// One bundle description and the text expected from it.
struct VersionCase {
    QVariantMap information;
    const char *expected;
};

class VersionTextTest : public ::testing::TestWithParam<VersionCase> {};

TEST_P(VersionTextTest, ShowsTheShortVersionAndBuildWithTheirFallbacks)
{
    EXPECT_EQ(VersionText::aboutText(GetParam().information), QString(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Bundles, VersionTextTest,
    ::testing::Values(VersionCase{{{"CFBundleShortVersionString", "2.1"},
                                   {"CFBundleVersion", "57"}},
                                  "Version 2.1 (57)"},
                      VersionCase{{{"CFBundleShortVersionString", "2.1"}}, "Version 2.1 (1)"},
                      VersionCase{{}, "Version 1.0 (1)"},
                      VersionCase{{{"CFBundleShortVersionString", 2.1}, {"CFBundleVersion", 57}},
                                  "Version 1.0 (1)"},
                      VersionCase{{{"CFBundleVersion", "9"}}, "Version 1.0 (9)"}));

TEST_F(SettingsViewTest, TheAboutTabShowsThisBuildAndTheProductAddresses)
{
    // Both addresses are stored before the view is created, so it finds them when it loads.
    settings->store().setValue(ProductSettings::kProductPageURL, "https://example.org/recorder/");
    settings->store().setValue(ProductSettings::kSupportAddress, "help@example.org");
    auto view = qml.create<QQuickItem>("import Corvella.Ui\nAboutSettingsView {}");
    ASSERT_TRUE(view);
    EXPECT_EQ(child(view.get(), "versionText")->property("text").toString(),
              VersionText::aboutText(VersionText::buildInformation()));
    EXPECT_EQ(VersionText::versionText(VersionText::buildInformation()),
              QString(CORVELLA_TEST_VERSION) + " (1)");
    // The shown text drops the scheme and the trailing slash, while the link itself keeps the full
    // address.
    EXPECT_EQ(child(view.get(), "productPageLink")->property("text").toString(),
              "example.org/recorder");
    EXPECT_EQ(child(view.get(), "productPageLink")->property("url").toUrl(),
              QUrl("https://example.org/recorder/"));
    EXPECT_EQ(child(view.get(), "supportLink")->property("text").toString(), "help@example.org");
    EXPECT_EQ(child(view.get(), "supportLink")->property("url").toUrl(),
              QUrl("mailto:help@example.org"));
    EXPECT_TRUE(qml.warnings.isEmpty()) << qml.warnings.join('\n').toStdString();
}

namespace {

// Stands in for the real updater: a property with its change signal and an invokable method, which
// QML can reach by name. It counts the calls. As Q_OBJECT is used in a source file, the moc output
// has to be included at the end.
class FakeUpdater : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool canCheckForUpdates MEMBER canCheckForUpdates NOTIFY canCheckForUpdatesChanged)

public:
    bool canCheckForUpdates = false;
    int checks = 0;
    Q_INVOKABLE void checkForUpdates() { ++checks; }
    void setCanCheck(bool value)
    {
        // Assigning the member from C++ does not emit the change signal. The value is set first,
        // because bindings read it again as soon as the signal arrives.
        canCheckForUpdates = value;
        emit canCheckForUpdatesChanged();
    }

signals:
    void canCheckForUpdatesChanged();
};

} // namespace

TEST_F(SettingsViewTest, TheUpdateButtonFollowsWhetherACheckMayStart)
{
    FakeUpdater updater;
    UpdaterLink::shared().install(&updater);
    auto button = qml.create<QQuickItem>("import Corvella.Ui\nCheckForUpdatesView {}");
    ASSERT_TRUE(button);
    EXPECT_EQ(button->property("text").toString(), QString::fromUtf8("Check for Updates…"));
    EXPECT_FALSE(button->isEnabled()) << "disabled until the updater says a check may start";
    updater.setCanCheck(true);
    EXPECT_TRUE(button->isEnabled()) << qml.warnings.join('\n').toStdString();
    // Emits the button's signal directly, so no window or pointer is needed.
    QMetaObject::invokeMethod(button.get(), "clicked");
    EXPECT_EQ(updater.checks, 1);
    updater.setCanCheck(false);
    EXPECT_FALSE(button->isEnabled());
    // The link is shared and the updater is local, so it is taken out before it goes out of scope.
    UpdaterLink::shared().install(nullptr);
    EXPECT_FALSE(button->isEnabled());
}

TEST(HelpView, HasAFixedSizeAndScrollsItsLongerText)
{
    QmlTestEngine qml;
    auto window = qml.create<QQuickWindow>(
        "import QtQuick\nimport Corvella.Ui\n"
        "Window { width: 900; height: 900; visible: true; HelpView { objectName: \"help\" } }");
    ASSERT_TRUE(window);
    auto *view = window->findChild<QQuickItem *>("help");
    ASSERT_TRUE(view);
    EXPECT_EQ(view->width(), 480) << "the help keeps its size in a larger window";
    EXPECT_EQ(view->height(), 520);
    auto *scroller = view->findChild<QQuickItem *>("helpScroller");
    ASSERT_TRUE(scroller);
    QObject *flickable = nullptr;
    // The item that scrolls has no object name, so it is found among the scroller's children by
    // its contentHeight property.
    for (QQuickItem *item : scroller->childItems()) {
        if (item->metaObject()->indexOfProperty("contentHeight") >= 0)
            flickable = item;
    }
    ASSERT_TRUE(flickable);
    // Content taller than the view's own 520 cannot fit and has to scroll. The wait allows for a
    // layout that settles after creation.
    EXPECT_TRUE(spinUntil([&] { return flickable->property("contentHeight").toReal() > 520; }))
        << flickable->property("contentHeight").toReal();
    EXPECT_TRUE(qml.warnings.isEmpty()) << qml.warnings.join('\n').toStdString();
}

#include "SettingsViewTest.moc"
