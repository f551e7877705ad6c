// Settings' "Choose…" on a desktop with a portal: the portal's file chooser is asked for a
// folder, with the current one, and what it answers becomes the recordings folder. A program of
// its own: the session bus is the test's before anything in the process asks for it.
#include "FakeFileChooser.h"
#include "session/AppStateFixture.h"
#include "support/PrivateSessionBus.h"
#include "ui/QmlTestSupport.h"
#include "ui/ViewContext.h"

#include <QQuickItem>

using namespace corvella;
using namespace corvella::test;
using namespace std::chrono_literals;

namespace {

QQuickItem *find(QQuickItem *item, const QString &name)
{
    if (item->objectName() == name)
        return item;
    for (QQuickItem *inner : item->childItems()) {
        if (QQuickItem *found = find(inner, name))
            return found;
    }
    return nullptr;
}

} // namespace

class PortalFolderView : public AppStateTest {
protected:
    PrivateSessionBus daemon;

    void SetUp() override
    {
        AppStateTest::SetUp();
        ViewContext::shared().install(state.get(), &timer, settings.get());
    }
    void TearDown() override
    {
        ViewContext::shared().install(nullptr, nullptr, nullptr);
        AppStateTest::TearDown();
    }
};

TEST_F(PortalFolderView, ChooseAsksThePortalAndTakesTheFolderItAnswers)
{
    ASSERT_FALSE(daemon.address().isEmpty());
    qputenv("DBUS_SESSION_BUS_ADDRESS", daemon.address().toUtf8());
    FakePortal portal(daemon.address());
    ASSERT_TRUE(portal.registered);
    QTemporaryDir chosen;
    portal.chooser.uris = {QUrl::fromLocalFile(chosen.path()).toString()};

    QmlTestEngine qml;
    auto view = qml.create<QQuickItem>("import Corvella.Ui\nGeneralSettingsView {}");
    ASSERT_TRUE(view);
    QQuickItem *choose = find(view.get(), "chooseFolderButton");
    ASSERT_TRUE(choose);
    QMetaObject::invokeMethod(choose, "clicked");
    EXPECT_TRUE(spinUntil([&] { return state->recordingsFolderPath() == chosen.path(); }, 10s))
        << state->recordingsFolderPath().toStdString();
    EXPECT_EQ(portal.chooser.options.value("directory").toBool(), true);
    EXPECT_EQ(portal.chooser.options.value("current_folder").toByteArray(),
              QFile::encodeName(dir.filePath("Recordings")) + '\0');
    EXPECT_TRUE(qml.warnings.isEmpty()) << qml.warnings.join("\n").toStdString();
}
