// SPDX-License-Identifier: GPL-3.0-or-later
#include "loopbackserver.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <QTcpSocket>
#include <QTimer>
#include <memory>

LoopbackServer::LoopbackServer(int hostByte, QObject *parent)
    : QObject(parent), hostAddress(QStringLiteral("127.0.0.%1").arg(hostByte)),
      server(std::make_unique<QTcpServer>())
{
    // Each hostByte is a loopback address of its own, so several servers can share the port. The
    // result of listen() is not passed on: callers check isListening() and errorString().
    server->listen(hostAddress, 80);
    connect(server.get(), &QTcpServer::pendingConnectionAvailable, this,
            &LoopbackServer::onConnection);
}

LoopbackServer::LoopbackServer(int hostByte, const QSslConfiguration &tls, QObject *parent)
    : QObject(parent), hostAddress(QStringLiteral("127.0.0.%1").arg(hostByte)), secure(true)
{
    // Held by its own type first, because setSslConfiguration() is not part of QTcpServer; the
    // configuration is in place before listening starts.
    auto sslServer = std::make_unique<QSslServer>();
    sslServer->setSslConfiguration(tls);
    server = std::move(sslServer);
    server->listen(hostAddress, 443);
    // A TLS connection is pending once its handshake is done.
    connect(server.get(), &QTcpServer::pendingConnectionAvailable, this,
            &LoopbackServer::onConnection);
}

QString LoopbackServer::address(const QString &path) const
{
    // No port is needed, as 80 and 443 are the defaults of the two schemes. The path must bring
    // its leading slash.
    return (secure ? QStringLiteral("https://") : QStringLiteral("http://")) + host() + path;
}

void LoopbackServer::onConnection()
{
    // One signal may find several connections queued, so the queue is drained.
    while (QTcpSocket *socket = server->nextPendingConnection()) {
        ++connections;
        emit connectionAccepted();
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // One buffer per connection, kept alive by the lambda that captures it, since a request
        // may arrive in several reads.
        auto received = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, received] {
            if (received->contains("\r\n\r\n")) {
                socket->readAll(); // already answered
                return;
            }
            received->append(socket->readAll());
            // Searching the whole buffer finds an empty line split between two reads.
            if (!received->contains("\r\n\r\n"))
                return;
            ++requests;
            lastRequest = *received;
            emit requestReceived();
            // Read after the signal, so a directly connected slot can still set the response to
            // this very request.
            if (response.isEmpty())
                return;
            // The bytes are copied now; a later setResponse() does not change a delayed answer.
            const auto answer = [this, socket, bytes = response] {
                // disconnectFromHost() writes what is pending before it closes.
                connect(socket, &QTcpSocket::disconnected, this, &LoopbackServer::responseDone);
                socket->write(bytes);
                socket->disconnectFromHost();
            };
            // With the socket as context, the timer is dropped if the socket is deleted first.
            // "GET /a" also matches "GET /ab".
            if (delayMs > 0 && !delayedStart.isEmpty() && received->startsWith(delayedStart))
                QTimer::singleShot(delayMs, socket, answer);
            else
                answer();
        });
    }
}

QByteArray FeedResponse(const QByteArray &body)
{
    return "HTTP/1.0 200 OK\r\nContent-Type: application/rss+xml\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

bool MakeCertificates(const QString &dir, const QStringList &addresses)
{
    // Blocks until the script ends; a script that cannot start or crashes gives a negative code,
    // hence false.
    return QProcess::execute(QStringLiteral(MAKE_TEST_CERTS), QStringList{dir} + addresses) == 0;
}

QSslConfiguration ServerTls(const QString &dir, const QString &address)
{
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    QFile key(QDir(dir).filePath(QStringLiteral("server-%1.key").arg(address)));
    // An unreadable file leaves the configuration without a private key, with no error reported
    // here. The key must be an elliptic curve one.
    if (key.open(QIODevice::ReadOnly))
        tls.setPrivateKey(QSslKey(&key, QSsl::Ec));
    tls.setLocalCertificateChain(QSslCertificate::fromPath(
        QDir(dir).filePath(QStringLiteral("server-%1.pem").arg(address))));
    // Clients are not asked for a certificate.
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    return tls;
}
