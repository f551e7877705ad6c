#pragma once

#include "support/Task.h"

#include <QCoreApplication>
#include <QString>
#include <QUrl>
#include <QVersionNumber>

#include <chrono>
#include <functional>
#include <memory>

#include <QNetworkReply>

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
// Only addresses the policy allows are contacted, the first one and every redirect target alike
// (by default HTTPS without user information); at most 64 KiB are received, then the request is
// aborted; nothing is ever downloaded beyond the feed, and nothing is run. Main thread.
class UpdateChecker {
    Q_DECLARE_TR_FUNCTIONS(UpdateChecker)

public:
    static constexpr qint64 kMaximumFeedSize = 64 * 1024;
    static constexpr std::chrono::milliseconds kTimeout{20000};
    static constexpr int kMaximumRedirects = 5;

    // Whether the feed may be fetched from `url` (the first address and every redirect target).
    using AddressPolicy = std::function<bool(const QUrl &url)>;

    // `policy` defaults to isAllowedAddress; tests pass one that also allows a local server.
    UpdateChecker(QUrl feed, QVersionNumber currentVersion, AddressPolicy policy = {});
    ~UpdateChecker();

    // An HTTPS address with a host and without user information ("https://a@b/" names host b
    // while looking like a): the feed's addresses and every download page must be one.
    static bool isAllowedAddress(const QUrl &url);
    // The result for a fetched feed document.
    UpdateCheckResult evaluate(const QByteArray &document) const;

    Task<UpdateCheckResult> check();

private:
    struct Fetched {
        QNetworkReply::NetworkError error = QNetworkReply::NoError;
        int status = 0;
        QByteArray body;
        bool tooLarge = false;
        bool refusedRedirect = false;
    };
    static void follow(QNetworkReply *reply, const AddressPolicy &policy,
                       const Completion<Fetched> &done);
    UpdateCheckResult failure(const QString &message) const;

    QUrl m_feed;
    QVersionNumber m_currentVersion;
    AddressPolicy m_policy;
    std::unique_ptr<QNetworkAccessManager> m_network;
};

} // namespace corvella
