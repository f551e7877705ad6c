#pragma once

#include <QByteArray>
#include <QHash>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <memory>

namespace corvella::test {

// A small HTTP server on 127.0.0.1 for update checks: a request for a path in `redirects` gets a
// 302 to its address; every other request gets `status` and `body`, or, when
// `streamedBodySize` is set, that many bytes of JSON-ish filler written as the client takes
// them (never held in memory). Requests and bytes sent are counted. Main thread.
class LocalFeedServer : public QTcpServer {
public:
    int status = 200;
    QByteArray body;
    QHash<QByteArray, QByteArray> redirects;
    qint64 streamedBodySize = 0;
    int requests = 0;
    qint64 bodyBytesSent = 0;
    QByteArray lastRequest;

    LocalFeedServer()
    {
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                auto request = std::make_shared<QByteArray>();
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request] {
                    *request += socket->readAll();
                    if (!request->contains("\r\n\r\n") || socket->property("answered").toBool())
                        return;
                    socket->setProperty("answered", true);
                    ++requests;
                    lastRequest = *request;
                    answer(socket, request->split(' ').value(1));
                });
            }
        });
    }

    QUrl url(const QString &path = QStringLiteral("/feed.json")) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(serverPort()).arg(path));
    }

private:
    void answer(QTcpSocket *socket, const QByteArray &path)
    {
        if (redirects.contains(path)) {
            socket->write("HTTP/1.1 302 Found\r\nLocation: " + redirects.value(path) +
                          "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            socket->disconnectFromHost();
            return;
        }
        const qint64 length = streamedBodySize > 0 ? streamedBodySize : body.size();
        socket->write("HTTP/1.1 " + QByteArray::number(status) +
                      " Status\r\nContent-Type: application/json\r\nContent-Length: " +
                      QByteArray::number(length) + "\r\nConnection: close\r\n\r\n");
        if (streamedBodySize == 0) {
            socket->write(body);
            bodyBytesSent += body.size();
            socket->disconnectFromHost();
            return;
        }
        // Writes the next piece whenever the socket has little left to send.
        auto remaining = std::make_shared<qint64>(streamedBodySize);
        auto more = [this, socket, remaining] {
            static const QByteArray piece(64 * 1024, ' ');
            while (*remaining > 0 && socket->bytesToWrite() < 256 * 1024) {
                const qint64 size = std::min<qint64>(*remaining, piece.size());
                socket->write(piece.constData(), size);
                *remaining -= size;
                bodyBytesSent += size;
            }
            if (*remaining == 0)
                socket->disconnectFromHost();
        };
        connect(socket, &QTcpSocket::bytesWritten, socket, more);
        more();
    }
};

} // namespace corvella::test
