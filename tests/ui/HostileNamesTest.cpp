/*
 * Feeds application, microphone, folder and error texts that carry markup, control characters and
 * direction marks to the main view, and checks that they come out as plain characters. The single
 * test lists the sources, waits for their rows and compares label texts, label widths and
 * accessible names, then makes a recording so that banners show such texts too. The addresses
 * inside the markup lead to a local server owned by the fixture; its connection count is read
 * last, after the event loop has run.
 */
#include "ViewWindowFixture.h"

#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QQuickItem>
#include <QTcpServer>
#include <QTcpSocket>

using namespace corvella;
using namespace corvella::test;
using namespace std::chrono_literals;

namespace {

// isVisible() also takes hidden ancestors into account, so rows and banners that exist but are not
// shown stay out.
QList<QQuickItem *> visibleItemsNamed(QQuickItem *root, const QString &name)
{
    QList<QQuickItem *> visible;
    for (QQuickItem *item : itemsNamed(root, name))
        if (item->isVisible())
            visible.append(item);
    return visible;
}

// Counts every connection made to it: a view that fetches an image named in a text shows up.
class WatchingServer : public QTcpServer {
public:
    int connections = 0;
    WatchingServer()
    {
        // Port 0 lets the system pick a free port, so url() gives a usable address only once
        // listen() has run.
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal may stand for several waiting sockets, hence the loop until
            // none is left.
            while (QTcpSocket *socket = nextPendingConnection()) {
                ++connections;
                socket->deleteLater();
            }
        });
    }
    QString url(const char *path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(serverPort()).arg(path);
    }
};

// The width a text takes drawn character by character in the label's font: markup read as
// markup would draw narrower, without its tags.
qreal plainWidth(QQuickItem *label)
{
    const QFontMetricsF metrics(label->property("font").value<QFont>());
    return metrics.horizontalAdvance(label->property("text").toString());
}

class HostileNamesTest : public ViewWindowTest {
protected:
    WatchingServer server;

    QQuickItem *showContent()
    {
        return show("ContentView { objectName: \"content\"; anchors.fill: parent }", {640, 640});
    }

    // Saves what the window draws when CORVELLA_SCREENSHOT_DIR names a folder, for a look.
    void photograph(const char *name)
    {
        const QString folder = qEnvironmentVariable("CORVELLA_SCREENSHOT_DIR");
        if (!folder.isEmpty())
            window->grabWindow().save(folder + '/' + QLatin1String(name));
    }
};

} // namespace

TEST_F(HostileNamesTest, NamesFromOtherProgramsAreDrawnAsPlainTextAndFetchNothing)
{
    const QString image = server.url("/x.png");
    const QString link = server.url("/link");
    struct Case {
        QString listed;
        QString shown;
    };
    // Control characters each become one space, so the line feed, tab and escape in the last case
    // leave three spaces; a direction mark vanishes without one. U+202E would otherwise make
    // "gnp.exe" read as "exe.png".
    const Case apps[] = {
        {"<b>Bold</b> Player", "<b>Bold</b> Player"},
        {"<u>Under</u>", "<u>Under</u>"},
        {"<a href=\"" + link + "\">Link</a>", "<a href=\"" + link + "\">Link</a>"},
        {"<img src=\"" + image + "\">Pic", "<img src=\"" + image + "\">Pic"},
        {QString::fromUtf8("Safe \u202Egnp.exe"), "Safe gnp.exe"},
        {"Two\nLines\tand\x1b[31m", "Two Lines and [31m"},
    };
    std::vector<ProcessInfo> processes;
    int pid = 100;
    // With no identifier given, an application is later selected by its pid: 100 for the first
    // case, 103 for the one with the image.
    for (const Case &c : apps)
        processes.push_back(app(pid++, std::nullopt, c.listed));
    list(processes, {mic(1, "m1", "<i>Desk</i>\u2066 Mic\u2069<img src=\"" + image + "\">")});

    QQuickItem *root = showContent();
    ASSERT_TRUE(root);
    QMetaObject::invokeMethod(visibleItemsNamed(root, "content").value(0), "windowShown");
    // Eight rows are six applications, one microphone and one the view adds to those listed.
    ASSERT_TRUE(spinUntil([&] { return visibleItemsNamed(root, "sourceName").size() == 8; }));

    QStringList drawn;
    for (QQuickItem *label : visibleItemsNamed(root, "sourceName")) {
        drawn.append(label->property("text").toString());
        EXPECT_EQ(label->property("textFormat").toInt(), int(Qt::PlainText));
        EXPECT_EQ(label->property("lineCount").toInt(), 1) << drawn.last().toStdString();
        // An elided label draws fewer characters than its text holds, so its content width proves
        // nothing; the others may differ from the measured width by 2 pixels at most.
        if (label->width() >= plainWidth(label)) // not elided: every tag drawn as characters
            EXPECT_NEAR(label->property("contentWidth").toReal(), plainWidth(label), 2.0)
                << drawn.last().toStdString();
    }
    for (const Case &c : apps)
        EXPECT_TRUE(drawn.contains(c.shown)) << c.shown.toStdString();
    EXPECT_TRUE(drawn.contains("<i>Desk</i> Mic<img src=\"" + image + "\">"));

    QStringList accessible;
    for (QQuickItem *row : visibleItemsNamed(root, "rowButton")) {
        if (QAccessibleInterface *item = QAccessible::queryAccessibleInterface(row))
            accessible.append(item->text(QAccessible::Name));
    }
    EXPECT_TRUE(accessible.contains(QString::fromUtf8("Record Safe gnp.exe")))
        << accessible.join(" | ").toStdString();

    // Banners that name a source and a folder someone else named.
    const QString hostileFolder = dir.filePath(QString::fromUtf8("<b>Takes\u202E"));
    state->setRecordingsFolderPath(hostileFolder);
    select("app:pid:103");
    record();
    const QString recorded = engines.back()->configuration.fileURL.toLocalFile();
    // The file is put where the engine was told to record, before the stop, so that there is a
    // recording to report as saved. Its folder must be made first, since opening a QFile creates
    // no directories.
    QDir().mkpath(QFileInfo(recorded).absolutePath());
    QFile file(recorded);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, '\0'));
    file.close();
    waitFor(state->stopRecording());
    state->setErrorMessage("Could not record <img src=\"" + image + "\">Pic");
    spinFor(300ms);
    photograph("hostile-names.png");

    QStringList banners;
    for (const char *name : {"errorBanner", "warningBanner", "savedBanner"}) {
        for (QQuickItem *banner : visibleItemsNamed(root, name))
            banners.append(banner->property("text").toString());
    }
    // The folder was set with a trailing U+202E; the banner must end in "<b>Takes", the tag kept
    // and the mark gone.
    EXPECT_TRUE(std::any_of(banners.begin(), banners.end(), [](const QString &text) {
        return text.startsWith("Recording saved to ") && text.endsWith("<b>Takes");
    })) << banners.join(" | ").toStdString();
    EXPECT_TRUE(std::any_of(banners.begin(), banners.end(), [&](const QString &text) {
        return text.contains("<img src=\"" + image + "\">Pic");
    })) << banners.join(" | ").toStdString();

    EXPECT_EQ(server.connections, 0) << "a view fetched an address named in a text";
    EXPECT_TRUE(qml->warnings.isEmpty()) << qml->warnings.join("\n").toStdString();
}
