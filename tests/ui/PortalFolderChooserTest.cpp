// The folder chooser asks the desktop's portal, on a session bus of the test's own with a portal
// of the test's own on it: what the portal answers is the folder chosen; where no portal answers
// the caller is told to show Qt's chooser instead.
#include "ui/PortalFolderChooser.h"

#include "FakeFileChooser.h"
#include "support/PrivateSessionBus.h"
#include "support/TestUtil.h"

#include <QDBusConnection>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace corvella;
using namespace std::chrono_literals;

TEST(PortalFolderChooser, TakesThePortalsAnswerAndSaysWhenThereIsNoPortal)
{
    test::PrivateSessionBus daemon;
    ASSERT_FALSE(daemon.address().isEmpty());
    QDBusConnection app = QDBusConnection::connectToBus(daemon.address(), "chooser-app");
    ASSERT_TRUE(app.isConnected());
    PortalFolderChooser chooser(app);
    EXPECT_FALSE(chooser.open(QUrl::fromLocalFile("/tmp"), "Choose")) << "no portal to ask";

    test::FakePortal portal(daemon.address());
    ASSERT_TRUE(portal.registered);
    test::FakeFileChooser &fileChooser = portal.chooser;

    QTemporaryDir dir;
    const QUrl takes = QUrl::fromLocalFile(dir.path());
    QFile(dir.filePath("take.wav")).open(QIODevice::WriteOnly);
    const QUrl aFile = QUrl::fromLocalFile(dir.filePath("take.wav"));
    struct Case {
        const char *name;
        uint response;
        QStringList uris;
        std::optional<QUrl> chosen;
        bool failed;
    } cases[] = {
        {"a folder chosen", 0, {takes.toString()}, takes, false},
        {"cancelled", 1, {}, std::nullopt, false},
        {"the portal gave up", 2, {}, std::nullopt, true},
        {"not a local folder", 0, {"sftp://host/takes"}, std::nullopt, true},
        {"a file, from a portal that cannot choose folders",
         0,
         {aFile.toString()},
         std::nullopt,
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fileChooser.response = c.response;
        fileChooser.uris = c.uris;
        QSignalSpy chosen(&chooser, &PortalFolderChooser::chosen);
        QSignalSpy failed(&chooser, &PortalFolderChooser::failed);
        ASSERT_TRUE(chooser.open(QUrl::fromLocalFile("/home/someone/Music"), "Choose the folder"));
        EXPECT_EQ(fileChooser.title, "Choose the folder");
        EXPECT_EQ(fileChooser.options.value("directory").toBool(), true);
        EXPECT_EQ(fileChooser.options.value("current_folder").toByteArray(),
                  QByteArray("/home/someone/Music\0", 20));
        // A cancel is answered with nothing: waited for as long as the others take.
        test::spinUntil([&] { return !chosen.isEmpty() || !failed.isEmpty(); },
                        c.chosen || c.failed ? 5s : 500ms);
        test::spinFor(100ms);
        EXPECT_EQ(chosen.size(), c.chosen ? 1 : 0);
        if (c.chosen && !chosen.isEmpty())
            EXPECT_EQ(chosen.first().first().toUrl(), *c.chosen);
        EXPECT_EQ(failed.size(), c.failed ? 1 : 0);
    }
    QDBusConnection::disconnectFromBus("chooser-app");
}
