#include "app/UpdateChecker.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

namespace corvella {

namespace {

bool isLoopbackHost(const QString &host)
{
    return host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost");
}

} // namespace

UpdateChecker::UpdateChecker(QUrl feed, QVersionNumber currentVersion)
    : m_feed(std::move(feed)), m_currentVersion(std::move(currentVersion)),
      m_network(std::make_unique<QNetworkAccessManager>())
{
    m_network->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

UpdateChecker::~UpdateChecker() = default;

bool UpdateChecker::isAllowedAddress(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    return scheme == QLatin1String("http") && isLoopbackHost(url.host().toLower());
}

UpdateCheckResult UpdateChecker::failure(const QString &message) const
{
    UpdateCheckResult result;
    result.outcome = UpdateCheckResult::Outcome::failed;
    result.title = tr("Update check failed");
    result.message = message;
    return result;
}

UpdateCheckResult UpdateChecker::evaluate(const QByteArray &document) const
{
    const QString unreadable =
        tr("The update information could not be read. Please try again later.");
    QJsonParseError error;
    const QJsonDocument json = QJsonDocument::fromJson(document, &error);
    if (error.error != QJsonParseError::NoError || !json.isObject())
        return failure(unreadable);
    const QJsonObject feed = json.object();
    const QString versionText = feed.value(QLatin1String("version")).toString().trimmed();
    qsizetype suffix = 0;
    const QVersionNumber latest = QVersionNumber::fromString(versionText, &suffix);
    const QUrl page(feed.value(QLatin1String("url")).toString(), QUrl::StrictMode);
    if (latest.isNull() || suffix != versionText.size() || !isAllowedAddress(page))
        return failure(unreadable);

    UpdateCheckResult result;
    result.latestVersion = latest.toString();
    result.downloadPage = page;
    if (QVersionNumber::compare(latest, m_currentVersion) > 0) {
        result.outcome = UpdateCheckResult::Outcome::updateAvailable;
        result.title = tr("A new version of Corvella Record is available");
        result.message = tr("Corvella Record %1 is available — you have %2.")
                             .arg(latest.toString(), m_currentVersion.toString());
    } else {
        result.outcome = UpdateCheckResult::Outcome::upToDate;
        result.title = tr("You're up to date");
        result.message = tr("Corvella Record %1 is the newest version available.")
                             .arg(m_currentVersion.toString());
    }
    return result;
}

Task<UpdateCheckResult> UpdateChecker::check()
{
    if (!isAllowedAddress(m_feed))
        co_return failure(tr("The update address is not a secure (HTTPS) address, so it was not "
                             "contacted."));

    QNetworkRequest request(m_feed);
    request.setTransferTimeout(int(kTimeout.count()));
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    QPointer<QNetworkReply> reply = m_network->get(request);

    struct Fetched {
        QNetworkReply::NetworkError error = QNetworkReply::NoError;
        int status = 0;
        QByteArray body;
        bool tooLarge = false;
    };
    const Fetched fetched = co_await awaitCallback<Fetched>([reply](Completion<Fetched> done) {
        auto finish = [reply, done] {
            Fetched outcome;
            outcome.error = reply->error();
            outcome.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            outcome.tooLarge = reply->property("tooLarge").toBool();
            if (!outcome.tooLarge)
                outcome.body = reply->read(kMaximumFeedSize + 1);
            outcome.tooLarge = outcome.tooLarge || outcome.body.size() > kMaximumFeedSize;
            done(std::move(outcome));
            reply->deleteLater();
        };
        QObject::connect(reply, &QNetworkReply::finished, reply, finish);
        // A feed is a few hundred bytes: anything larger is refused without reading it all.
        QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                         [reply](qint64 received, qint64) {
                             if (received > kMaximumFeedSize) {
                                 reply->setProperty("tooLarge", true);
                                 reply->abort();
                             }
                         });
    });

    if (fetched.tooLarge)
        co_return failure(tr("The update information could not be read. Please try again later."));
    if (fetched.error != QNetworkReply::NoError || fetched.status < 200 || fetched.status >= 300) {
        if (fetched.status >= 300)
            co_return failure(tr("The update server answered with an error (%1). Please try "
                                 "again later.")
                                  .arg(fetched.status));
        co_return failure(tr("Corvella Record could not reach the update server. Check your "
                             "internet connection and try again."));
    }
    co_return evaluate(fetched.body);
}

} // namespace corvella
