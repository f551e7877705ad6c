#pragma once

#include <QByteArray>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

namespace corvella::test {

// A one-page HTTP server on 127.0.0.1 for update checks: every request gets `status` and
// `body`, and is counted. Main thread.
class LocalFeedServer : public QTcpServer {
public:
    int status = 200;
    QByteArray body;
    int requests = 0;
    QByteArray lastRequest;

    LocalFeedServer()
    {
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    lastRequest += socket->readAll();
                    if (!lastRequest.contains("\r\n\r\n"))
                        return;
                    ++requests;
                    QByteArray reply = "HTTP/1.1 " + QByteArray::number(status) +
                                       " Status\r\n"
                                       "Content-Type: application/json\r\n"
                                       "Content-Length: " +
                                       QByteArray::number(body.size()) +
                                       "\r\nConnection: close\r\n\r\n" + body;
                    socket->write(reply);
                    socket->disconnectFromHost();
                });
            }
        });
    }

    QUrl url(const QString &path = QStringLiteral("/feed.json")) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(serverPort()).arg(path));
    }
};

} // namespace corvella::test
