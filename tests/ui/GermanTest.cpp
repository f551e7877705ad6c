// The program under a German desktop: the environment says German before the application
// object exists, as a German session's launcher would.
#include "GermanDesktop.h"
#include "ViewWindowFixture.h"
#include "capture/SystemAudioTapProbe.h"
#include "engine/RecordingFiles.h"
#include "support/LocalizedError.h"
#include "ui/OnboardingModel.h"

#include <QAccessible>
#include <QDateTime>
#include <QLocale>
#include <QQuickItem>

using namespace corvella;
using namespace corvella::test;
using namespace std::chrono_literals;

namespace {

// Returns at once without throwing, so the tour can be shown without touching the machine's audio.
class AllowingProbe final : public SystemAudioTapProbe {
public:
    void probe() override {}
};

// Depth first: an item's own text, then those of its children. Items without a text property give
// an invalid QVariant and are passed over, but their children are still searched. Hidden items
// count too.
QStringList textsBelow(QQuickItem *item)
{
    QStringList texts;
    const QVariant text = item->property("text");
    if (text.isValid() && !text.toString().isEmpty())
        texts << text.toString();
    for (QQuickItem *child : item->childItems())
        texts << textsBelow(child);
    return texts;
}

// Checks the German environment before the base fixture builds anything; a failed ASSERT leaves
// SetUp() there. The views are then made by the base class as in any other window test.
class German : public ViewWindowTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(germanDesktop);
        ViewWindowTest::SetUp();
    }

    void TearDown() override
    {
        ViewWindowTest::TearDown();
        // The factory is static and would outlive the test that set it, so it is cleared after
        // every test, whether that one set it or not.
        OnboardingModel::setDefaultProbeFactory(nullptr);
    }
};

} // namespace

TEST_F(German, TheMainWindowSpeaksGermanWithPluralForms)
{
    // Shows that the environment reached Qt; if this fails, the German texts below cannot be
    // expected either.
    EXPECT_EQ(QLocale().language(), QLocale::German);
    list({app(10, "org.a", "Alpha"), app(11, "org.b", "Beta")}, {mic(1, "m1", "Desk")});
    QQuickItem *root = show("ContentView { anchors.fill: parent }", {640, 560});
    ASSERT_TRUE(root);
    ASSERT_TRUE(itemNamed(root, "recordingsFolderButton"));
    EXPECT_EQ(itemNamed(root, "recordingsFolderButton")->property("text"), "Aufnahmeordner");
    QQuickItem *status = itemNamed(root, "statusLine");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->property("text").toString(),
              QString::fromUtf8("Wählen Sie unten Quellen aus"));
    // The two selections add up, 1 and then 2, so the same message is seen in its singular form
    // "Quelle" and its plural form "Quellen".
    select("app:org.a");
    EXPECT_EQ(status->property("text").toString(),
              QString::fromUtf8("Bereit · 1 Quelle ausgewählt"));
    select("mic:m1");
    EXPECT_EQ(status->property("text").toString(),
              QString::fromUtf8("Bereit · 2 Quellen ausgewählt"));
    const QStringList texts = textsBelow(root);
    EXPECT_TRUE(texts.contains("Anwendungen")) << texts.join(" | ").toStdString();
    EXPECT_TRUE(texts.contains("Mikrofone")) << texts.join(" | ").toStdString();
    EXPECT_TRUE(qml->warnings.isEmpty()) << qml->warnings.join("\n").toStdString();
}

TEST_F(German, TheTourSpeaksGerman)
{
    // Set before the view is shown, so that the factory is in place whenever the tour's model asks
    // for a probe.
    OnboardingModel::setDefaultProbeFactory([] { return std::make_shared<AllowingProbe>(); });
    QQuickItem *root = show("OnboardingView { anchors.fill: parent }", {560, 520});
    ASSERT_TRUE(root);
    const QStringList texts = textsBelow(root);
    EXPECT_TRUE(texts.contains("Nehmen Sie jeden Ton Ihres Computers auf"))
        << texts.join(" | ").toStdString();
    ASSERT_TRUE(itemNamed(root, "forwardButton"));
    EXPECT_EQ(itemNamed(root, "forwardButton")->property("text"), "Weiter");
}

TEST_F(German, ErrorMessagesAreGerman)
{
    workspace->openSucceeds = false;
    // Waits for the operation to end; the message is read only after that.
    waitFor(state->openRecordingsFolder(QUrl::fromLocalFile(dir.filePath("Aufnahmen"))));
    EXPECT_EQ(state->errorMessage(), "Der Aufnahmeordner konnte nicht geöffnet werden.");

    // An int is no std::exception and carries no text of its own, so the program has to fall back
    // on its general sentence.
    otherEngine = []() -> std::shared_ptr<RecordingEngineSession> { throw 1; };
    list({app(10, "org.a", "Alpha")});
    select("app:org.a");
    waitFor(state->startRecording());
    EXPECT_EQ(state->errorMessage(), "Ein unerwarteter Fehler ist aufgetreten.");
}

TEST_F(German, FileNamesKeepTheirEnglishPatternAndDigits)
{
    // An early hour with one digit shows the padding: 4:30:05 becomes "04.30.05". Only the file
    // name is compared, as the folder differs from run to run.
    const QDateTime start(QDate(2026, 12, 19), QTime(4, 30, 5));
    const QString name =
        QFileInfo(uniqueRecordingURL(start, QUrl::fromLocalFile(dir.path()), "wav").toLocalFile())
            .fileName();
    EXPECT_EQ(name, "Recording 2026-12-19 at 04.30.05.wav");
}

TEST_F(German, AMessagesCloseButtonSaysInGermanWhichMessageItCloses)
{
    QQuickItem *root = show("ContentView { anchors.fill: parent }", {640, 560});
    ASSERT_TRUE(root);
    // The message is set directly, so the banner appears without a real failure.
    state->setErrorMessage(QString::fromUtf8("Der Aufnahmeordner konnte nicht geöffnet werden."));
    QAccessibleInterface *close = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        QQuickItem *banner = itemNamed(root, "errorBanner");
        // The banner may not exist yet in the first rounds; an empty list then makes the wait go
        // on. The button is found by its accessible role and by being visible, not by an object
        // name.
        for (QQuickItem *item :
             banner ? banner->findChildren<QQuickItem *>() : QList<QQuickItem *>()) {
            QAccessibleInterface *face = QAccessible::queryAccessibleInterface(item);
            if (face && face->role() == QAccessible::Button && item->isVisible())
                close = face;
        }
        return close != nullptr;
    }));
    // The accessible name holds the message as well as the action, so a screen reader tells which
    // message the button closes.
    EXPECT_EQ(close->text(QAccessible::Name),
              QString::fromUtf8("Schließen: Der Aufnahmeordner konnte nicht geöffnet werden."));
}
