/*
 * Asks the portal over D-Bus for a folder and reports the answer later. Opening subscribes to the
 * answer's object path, then sends the request and waits only for its acceptance; the choice
 * itself arrives as a signal in the slot, which ends the subscription and checks the result. The
 * stored path marks the one request being listened to.
 */
#include "ui/PortalFolderChooser.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QFile>
#include <QFileInfo>

namespace corvella {

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kFileChooser = QStringLiteral("org.freedesktop.portal.FileChooser");
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");
constexpr int kOpenTimeoutMilliseconds = 5000;
constexpr uint kResponseSuccess = 0;
constexpr uint kResponseCancelled = 1;

} // namespace

PortalFolderChooser::PortalFolderChooser(QObject *parent)
    : PortalFolderChooser(QDBusConnection::sessionBus(), parent)
{
}

PortalFolderChooser::PortalFolderChooser(QDBusConnection bus, QObject *parent)
    : QObject(parent), m_bus(std::move(bus))
{
}

bool PortalFolderChooser::open(const QUrl &currentFolder, const QString &title)
{
    if (!m_bus.isConnected())
        return false;
    // The answer comes on a request object whose path follows from our name and this token;
    // listening before asking cannot miss it.
    const QString token = QStringLiteral("corvella%1").arg(++m_requests);
    // The bus name loses its colon and its dots become underscores: ":1.42" turns into "1_42", and
    // the first request's path ends in "1_42/corvella1".
    QString sender = m_bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString path =
        QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
    // A request still waiting is given up, so only the latest one can answer.
    if (!m_requestPath.isEmpty())
        m_bus.disconnect(QString(), m_requestPath, kRequest, QStringLiteral("Response"), this,
                         SLOT(responded(uint, QVariantMap)));
    m_requestPath = path;
    m_bus.connect(QString(), path, kRequest, QStringLiteral("Response"), this,
                  SLOT(responded(uint, QVariantMap)));

    QVariantMap options{{QStringLiteral("handle_token"), token},
                        {QStringLiteral("directory"), true},
                        {QStringLiteral("modal"), true}};
    // The portal takes this path as bytes with a closing zero, not as a string. A folder that is
    // not local is left out.
    if (currentFolder.isLocalFile())
        options.insert(QStringLiteral("current_folder"),
                       QFile::encodeName(currentFolder.toLocalFile()) + '\0');
    QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kFileChooser,
                                                       QStringLiteral("OpenFile"));
    call << QString() << title << options;
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, kOpenTimeoutMilliseconds);
    // A reply means only that the request was accepted; the user may not have chosen yet.
    if (reply.type() == QDBusMessage::ReplyMessage)
        return true;
    // An error or a timeout undoes the subscription, so no answer arrives after the caller has
    // turned to another chooser.
    m_bus.disconnect(QString(), path, kRequest, QStringLiteral("Response"), this,
                     SLOT(responded(uint, QVariantMap)));
    m_requestPath.clear();
    return false;
}

void PortalFolderChooser::responded(uint response, const QVariantMap &results)
{
    // Each request is answered once. Cleaning up before emitting lets a receiver call open() again
    // without losing its new path.
    m_bus.disconnect(QString(), m_requestPath, kRequest, QStringLiteral("Response"), this,
                     SLOT(responded(uint, QVariantMap)));
    m_requestPath.clear();
    if (response == kResponseCancelled)
        return;
    const QStringList uris = qdbus_cast<QStringList>(results.value(QStringLiteral("uris")));
    // No URI gives an empty URL, which is not a local file and so ends in failed().
    const QUrl folder = uris.isEmpty() ? QUrl() : QUrl(uris.first());
    // A portal too old to know "directory" lets a file be chosen.
    if (response != kResponseSuccess || !folder.isLocalFile() ||
        !QFileInfo(folder.toLocalFile()).isDir()) {
        emit failed();
        return;
    }
    emit chosen(folder);
}

} // namespace corvella
