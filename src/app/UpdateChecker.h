#pragma once

#include "support/Task.h"

#include <QCoreApplication>
#include <QString>
#include <QUrl>
#include <QVersionNumber>

#include <chrono>
#include <memory>

class QNetworkAccessManager;

namespace corvella {

// What a check found out, with the texts shown to the user.
struct UpdateCheckResult {
    enum class Outcome { updateAvailable, upToDate, failed };
    Outcome outcome = Outcome::failed;
    QString latestVersion;
    QUrl downloadPage;
    QString title;
    QString message;
};

// Reads the update feed, a small JSON document {"version": "1.2.0", "url": "https://…"} that
// names the newest version and its download page, and compares it with this build's version.
// Only HTTPS is fetched (plain HTTP only on the loopback host, for local testing); nothing is
// ever downloaded beyond the feed, and nothing is run. Main thread.
class UpdateChecker {
    Q_DECLARE_TR_FUNCTIONS(UpdateChecker)

public:
    static constexpr qint64 kMaximumFeedSize = 64 * 1024;
    static constexpr std::chrono::milliseconds kTimeout{20000};

    UpdateChecker(QUrl feed, QVersionNumber currentVersion);
    ~UpdateChecker();

    // Whether the feed or a download page at `url` may be used.
    static bool isAllowedAddress(const QUrl &url);
    // The result for a fetched feed document.
    UpdateCheckResult evaluate(const QByteArray &document) const;

    Task<UpdateCheckResult> check();

private:
    UpdateCheckResult failure(const QString &message) const;

    QUrl m_feed;
    QVersionNumber m_currentVersion;
    std::unique_ptr<QNetworkAccessManager> m_network;
};

} // namespace corvella
