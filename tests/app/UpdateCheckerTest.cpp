#include "app/UpdateChecker.h"
#include "app/LocalFeedServer.h"
#include "app/UpdaterService.h"
#include "support/TestUtil.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace corvella;
using namespace corvella::test;
using Outcome = UpdateCheckResult::Outcome;

namespace {

const QVersionNumber kInstalled(1, 4, 0);

// What the program allows, and plain HTTP to the test's own server at 127.0.0.1.
bool allowsLocalServer(const QUrl &url)
{
    if (UpdateChecker::isAllowedAddress(url))
        return true;
    return url.scheme() == "http" && url.host() == "127.0.0.1" && url.userInfo().isEmpty();
}

UpdateCheckResult checkAgainst(const QUrl &feed)
{
    UpdateChecker checker(feed, kInstalled, allowsLocalServer);
    return waitFor(checker.check(), std::chrono::seconds(40));
}

// The resident memory of this process, in KiB.
qint64 residentKiB()
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

} // namespace

TEST(UpdateChecker, ReportsANewerVersionWithItsDownloadPage)
{
    LocalFeedServer server;
    server.body = R"({"version": "1.10.2", "url": "https://example.org/download"})";
    const UpdateCheckResult result = checkAgainst(server.url());
    EXPECT_EQ(server.requests, 1);
    EXPECT_TRUE(server.lastRequest.startsWith("GET /feed.json "));
    ASSERT_EQ(result.outcome, Outcome::updateAvailable) << result.message.toStdString();
    EXPECT_EQ(result.latestVersion, "1.10.2") << "versions compare by number, not by text";
    EXPECT_EQ(result.downloadPage, QUrl("https://example.org/download"));
    EXPECT_EQ(result.message,
              QString::fromUtf8("Corvella Record 1.10.2 is available — you have 1.4.0."));
}

TEST(UpdateChecker, SaysUpToDateForTheSameOrAnOlderVersion)
{
    LocalFeedServer server;
    for (const char *version : {"1.4", "1.4.0", "1.3.9"}) {
        server.body = QByteArray(R"({"version": ")") + version +
                      R"(", "url": "https://example.org/download"})";
        const UpdateCheckResult result = checkAgainst(server.url());
        EXPECT_EQ(result.outcome, Outcome::upToDate) << version;
        EXPECT_EQ(result.title, "You're up to date");
    }
}

TEST(UpdateChecker, AnUnreachableServerGivesAClearMessage)
{
    QUrl closed;
    {
        LocalFeedServer server;
        closed = server.url();
    } // the port is closed again
    const UpdateCheckResult result = checkAgainst(closed);
    EXPECT_EQ(result.outcome, Outcome::failed);
    EXPECT_EQ(result.message, "Corvella Record could not reach the update server. Check your "
                              "internet connection and try again.");
}

TEST(UpdateChecker, AMalformedOrUnsafeFeedIsRefusedWithAClearMessage)
{
    LocalFeedServer server;
    const QByteArray feeds[] = {
        "<html>not a feed</html>",
        R"({"version": "1.5"})",
        R"({"version": "soon", "url": "https://example.org/download"})",
        R"({"version": "2.0-beta", "url": "https://example.org/download"})",
        R"j({"version": "2.0", "url": "javascript:alert(1)"})j",
        R"({"version": "2.0", "url": "http://example.org/download"})",
        R"(["2.0", "https://example.org/download"])",
    };
    for (const QByteArray &feed : feeds) {
        server.body = feed;
        const UpdateCheckResult result = checkAgainst(server.url());
        EXPECT_EQ(result.outcome, Outcome::failed) << feed.toStdString();
        EXPECT_EQ(result.message,
                  "The update information could not be read. Please try again later.");
        EXPECT_TRUE(result.downloadPage.isEmpty());
    }

    server.status = 404;
    server.body = "{}";
    const UpdateCheckResult missing = checkAgainst(server.url());
    EXPECT_EQ(missing.outcome, Outcome::failed);
    EXPECT_TRUE(missing.message.contains("(404)")) << missing.message.toStdString();

    server.status = 200;
    server.body = QByteArray(200 * 1024, ' ') + R"({"version": "9", "url": "https://x.org/"})";
    EXPECT_EQ(checkAgainst(server.url()).outcome, Outcome::failed) << "an oversized feed";
}

TEST(UpdateChecker, ContactsOnlySecureAddressesWithoutUserInformation)
{
    EXPECT_TRUE(UpdateChecker::isAllowedAddress(QUrl("https://example.org/feed.json")));
    EXPECT_TRUE(UpdateChecker::isAllowedAddress(QUrl("HTTPS://example.org:8443/feed.json")));
    for (const char *refused :
         {"http://127.0.0.1:8080/feed.json", "http://localhost/feed.json",
          "http://example.org/feed.json", "ftp://example.org/feed.json", "file:///etc/passwd",
          "https://corvella.app@evil.example/", "https://user:secret@example.org/feed.json",
          "https:///feed.json", "javascript:alert(1)"})
        EXPECT_FALSE(UpdateChecker::isAllowedAddress(QUrl(refused))) << refused;

    LocalFeedServer server;
    server.body = R"({"version": "9.0", "url": "https://example.org/download"})";
    UpdateChecker production(server.url(), kInstalled);
    const UpdateCheckResult result = waitFor(production.check(), std::chrono::seconds(40));
    EXPECT_EQ(result.outcome, Outcome::failed);
    EXPECT_TRUE(result.message.contains("HTTPS"));
    EXPECT_EQ(server.requests, 0) << "the program itself never speaks plain HTTP, not even locally";

    server.body = R"({"version": "9.0", "url": "https://corvella.app@evil.example/"})";
    const UpdateCheckResult disguised = checkAgainst(server.url());
    EXPECT_EQ(disguised.outcome, Outcome::failed);
    EXPECT_TRUE(disguised.downloadPage.isEmpty());
}

TEST(UpdateChecker, EveryRedirectTargetPassesTheSameChecks)
{
    LocalFeedServer server;
    LocalFeedServer elsewhere;
    elsewhere.body = R"({"version": "9.0", "url": "https://example.org/download"})";
    const QByteArray port = QByteArray::number(elsewhere.serverPort());
    server.redirects = {
        {"/allowed", elsewhere.url("/feed.json").toEncoded()},
        {"/plain-elsewhere", "http://localhost:" + port + "/feed.json"},
        {"/user-info", "https://corvella.app@evil.example/feed.json"},
        {"/user-info-local", "http://corvella.app@127.0.0.1:" + port + "/feed.json"},
        {"/loop", "/loop"},
    };

    const UpdateCheckResult allowed = checkAgainst(server.url("/allowed"));
    EXPECT_EQ(allowed.outcome, Outcome::updateAvailable) << allowed.message.toStdString();
    // Counted after the fact: an HTTP client may repeat a request on a connection that closed.
    const int reached = elsewhere.requests;
    EXPECT_GE(reached, 1);

    for (const char *path : {"/plain-elsewhere", "/user-info", "/user-info-local"}) {
        const UpdateCheckResult result = checkAgainst(server.url(path));
        EXPECT_EQ(result.outcome, Outcome::failed) << path;
        EXPECT_TRUE(result.downloadPage.isEmpty()) << path;
    }
    EXPECT_EQ(elsewhere.requests, reached) << "no refused target was contacted";
    EXPECT_EQ(checkAgainst(server.url("/loop")).outcome, Outcome::failed) << "a redirect loop ends";
}

TEST(UpdateChecker, AHugeFeedIsAbortedAfterTheLimitWithoutBeingHeld)
{
    LocalFeedServer server;
    server.streamedBodySize = qint64(200) * 1024 * 1024;
    const qint64 before = residentKiB();
    QElapsedTimer timer;
    timer.start();
    const UpdateCheckResult result = checkAgainst(server.url());
    EXPECT_EQ(result.outcome, Outcome::failed);
    EXPECT_EQ(result.message, "The update information could not be read. Please try again later.");
    EXPECT_LT(timer.elapsed(), 10000) << "aborted, not read to the end";
    // What the client took plus what the kernel buffers hold between the two ends.
    EXPECT_LT(server.bodyBytesSent, qint64(16) * 1024 * 1024);
    EXPECT_LT(residentKiB() - before, 32 * 1024) << "the body is never held whole";
}

TEST(UpdaterService, CannotStartASecondCheckWhileOneRunsAndPublishesTheResult)
{
    LocalFeedServer server;
    server.body = R"({"version": "2.0", "url": "https://example.org/download"})";
    UpdaterService service(
        std::make_unique<UpdateChecker>(server.url(), kInstalled, allowsLocalServer));
    EXPECT_TRUE(service.canCheckForUpdates());
    QSignalSpy canCheck(&service, &UpdaterService::canCheckForUpdatesChanged);
    QSignalSpy started(&service, &UpdaterService::checkStarted);

    service.checkForUpdates();
    EXPECT_FALSE(service.canCheckForUpdates());
    EXPECT_TRUE(service.isChecking());
    EXPECT_EQ(service.outcome(), "checking");
    EXPECT_EQ(started.count(), 1);
    service.checkForUpdates();
    EXPECT_EQ(started.count(), 1) << "a second check does not start while one runs";

    waitFor(service.currentCheck(), std::chrono::seconds(40));
    EXPECT_TRUE(service.canCheckForUpdates());
    EXPECT_EQ(canCheck.count(), 2);
    EXPECT_EQ(server.requests, 1);
    EXPECT_EQ(service.outcome(), "updateAvailable");
    EXPECT_EQ(service.downloadPage(), QUrl("https://example.org/download"));
    EXPECT_FALSE(service.resultMessage().isEmpty());
}
