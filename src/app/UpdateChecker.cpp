/*
 * Fetches a small JSON feed and turns it into a result with texts ready to show. check() is a
 * coroutine: it tests the first address, sends the request and suspends while the signal handlers
 * set up by follow() gather the reply into one shared record. The finished handler passes that
 * record back, and check() hands the body to evaluate() only after ruling out refusals, oversize,
 * network errors and statuses outside 200 to 299.
 */
#include "app/UpdateChecker.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace corvella {

// An empty std::function tests false, so leaving the policy out selects isAllowedAddress.
UpdateChecker::UpdateChecker(QUrl feed, QVersionNumber currentVersion, AddressPolicy policy)
    : m_feed(std::move(feed)), m_currentVersion(std::move(currentVersion)),
      m_policy(policy ? std::move(policy) : AddressPolicy(&UpdateChecker::isAllowedAddress))
{
}

UpdateChecker::~UpdateChecker() = default;

bool UpdateChecker::isAllowedAddress(const QUrl &url)
{
    return url.isValid() && !url.host().isEmpty() && url.userInfo().isEmpty() &&
           url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

void UpdateChecker::follow(QNetworkReply *reply, const AddressPolicy &policy,
                           const Completion<Fetched> &done)
{
    // Shared by the three handlers below, which run after this function has returned.
    auto fetched = std::make_shared<Fetched>();
    QObject::connect(reply, &QNetworkReply::redirected, reply,
                     [reply, policy, fetched](const QUrl &target) {
                         if (policy(target)) {
                             emit reply->redirectAllowed();
                             return;
                         }
                         // The flag is set before abort(), because aborting also emits finished,
                         // whose handler reads it.
                         fetched->refusedRedirect = true;
                         reply->abort();
                     });
    // A feed is a few hundred bytes: the body is taken as it arrives and the request aborted as
    // soon as more than the limit came.
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, fetched] {
        if (fetched->tooLarge)
            return;
        // Reading stops one byte past the limit, which is enough to tell a full feed from an
        // oversized one. With 65,000 bytes held, at most 537 more are read; if all of them come,
        // the size is 65,537, above the allowed 65,536.
        fetched->body += reply->read(kMaximumFeedSize + 1 - fetched->body.size());
        if (fetched->body.size() > kMaximumFeedSize) {
            fetched->tooLarge = true;
            fetched->body.clear();
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, fetched, done] {
        // Picks up what is still buffered at the end. The read is skipped after a deliberate
        // abort, so a cleared body stays empty.
        if (!fetched->tooLarge && !fetched->refusedRedirect)
            fetched->body += reply->read(kMaximumFeedSize + 1 - fetched->body.size());
        fetched->tooLarge = fetched->tooLarge || fetched->body.size() > kMaximumFeedSize;
        fetched->error = reply->error();
        // Without an HTTP response the attribute is unset and converts to 0, which check() relies
        // on to tell an unreachable server from one that answered.
        fetched->status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        done(std::move(*fetched));
        // Deletion is deferred because the reply is still delivering its own signal here.
        reply->deleteLater();
    });
}

// Leaves the version and download page empty, so a failed result carries no link.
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
    // A missing or non-string value becomes an empty string, which parses to a null version and is
    // rejected below.
    const QString versionText = feed.value(QLatin1String("version")).toString().trimmed();
    qsizetype suffix = 0;
    const QVersionNumber latest = QVersionNumber::fromString(versionText, &suffix);
    const QUrl page(feed.value(QLatin1String("url")).toString(), QUrl::StrictMode);
    // The whole text must be a version: "1.2.0" stops parsing at 5, its full length, while
    // "1.2.0-beta" also stops at 5 but has 10 characters and is refused. The page is tested with
    // isAllowedAddress rather than m_policy, so a looser feed policy does not loosen the link
    // shown to the user.
    if (latest.isNull() || suffix != versionText.size() || !isAllowedAddress(page))
        return failure(unreadable);

    UpdateCheckResult result;
    result.latestVersion = latest.toString();
    result.downloadPage = page;
    // Segments compare as numbers, so 1.10.0 is newer than 1.9.0. A feed naming an older version
    // than this build's counts as up to date.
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
    // Tested before any request exists, so a refused address causes no network traffic.
    if (!m_policy(m_feed))
        co_return failure(tr("The update address is not a secure (HTTPS) address, so it was not "
                             "contacted."));

    QNetworkRequest request(m_feed);
    request.setTransferTimeout(int(kTimeout.count()));
    request.setMaximumRedirectsAllowed(kMaximumRedirects);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    // Made for the first check rather than at launch.
    if (!m_network) {
        m_network = std::make_unique<QNetworkAccessManager>();
        // Every redirect is put to the same policy as the first address (see follow()).
        m_network->setRedirectPolicy(QNetworkRequest::UserVerifiedRedirectPolicy);
    }
    QNetworkReply *reply = m_network->get(request);
    // The reply's buffer holds at most what a feed may be, so the network stops reading there.
    reply->setReadBufferSize(kMaximumFeedSize + 1);

    const Fetched fetched = co_await awaitCallback<Fetched>(
        [reply, policy = m_policy](const Completion<Fetched> &done) {
            follow(reply, policy, done);
        });

    // The two deliberate aborts are examined first, since abort() also leaves a network error that
    // would otherwise be reported as a connection problem.
    if (fetched.refusedRedirect)
        co_return failure(tr("The update server sent Corvella Record to an address that is not "
                             "secure, so it was not contacted."));
    if (fetched.tooLarge)
        co_return failure(tr("The update information could not be read. Please try again later."));
    if (fetched.error != QNetworkReply::NoError || fetched.status < 200 || fetched.status >= 300) {
        // A 404 is reported with its number. A timeout before any response has status 0, and a
        // connection lost during a 200 reply keeps 200; both get the connection message.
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
