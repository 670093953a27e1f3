// SPDX-License-Identifier: GPL-3.0-or-later
#include "retrieval/networkclient.h"

#include <QNetworkProxyFactory>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <QUrl>

namespace {

constexpr qint64 ReadBufferBytes = qint64(1) << 20;

// The kind and the reason part of "Cannot reach host: reason", in the words a user knows.
std::pair<ConnectionFailure::Kind, QString> reasonOf(const QAbstractSocket &socket)
{
    using Kind = ConnectionFailure::Kind;
    switch (socket.error()) {
    case QAbstractSocket::ConnectionRefusedError:
        return {Kind::Refused, QStringLiteral("connection refused")};
    case QAbstractSocket::HostNotFoundError:
        return {Kind::Unreachable, QStringLiteral("host not found")};
    case QAbstractSocket::SocketTimeoutError:
        return {Kind::TimedOut, QStringLiteral("timed out")};
    case QAbstractSocket::RemoteHostClosedError:
        return {Kind::Closed, QStringLiteral("connection closed")};
    case QAbstractSocket::ProxyConnectionRefusedError:
        return {Kind::Proxy, QStringLiteral("proxy refused the connection")};
    case QAbstractSocket::ProxyNotFoundError:
        return {Kind::Proxy, QStringLiteral("proxy not found")};
    case QAbstractSocket::ProxyAuthenticationRequiredError:
        return {Kind::Proxy, QStringLiteral("proxy asks for a login")};
    case QAbstractSocket::ProxyConnectionClosedError:
    case QAbstractSocket::ProxyConnectionTimeoutError:
    case QAbstractSocket::ProxyProtocolError:
        return {Kind::Proxy, QStringLiteral("proxy failed: ") + socket.errorString()};
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
        return {Kind::Tls, socket.errorString()};
    default:
        return {Kind::Unreachable, socket.errorString()};
    }
}

// The proxy the environment names for this address, as Qt reads it; NoProxy for none.
QNetworkProxy proxyFor(const QString &host, int port, bool tls)
{
    QUrl target;
    target.setScheme(tls ? QStringLiteral("https") : QStringLiteral("http"));
    target.setHost(host);
    target.setPort(port);
    for (const QNetworkProxy &proxy :
         QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery(target))) {
        if (proxy.type() == QNetworkProxy::HttpProxy || proxy.type() == QNetworkProxy::Socks5Proxy)
            return proxy;
        if (proxy.type() == QNetworkProxy::NoProxy)
            break;
    }
    return QNetworkProxy::NoProxy;
}

} // namespace

NetworkClient::NetworkClient(QObject *parent, ClientTimeouts timeouts, const QString &caFile)
    : TcpClient(parent), timeouts(timeouts), caFile(caFile)
{
    openTimer.setSingleShot(true);
    idleTimer.setSingleShot(true);
    connect(&openTimer, &QTimer::timeout, this, [this] {
        fail(ConnectionFailure::Kind::TimedOut,
             QStringLiteral("Cannot reach %1: timed out").arg(remoteHost));
    });
    connect(&idleTimer, &QTimer::timeout, this, [this] {
        fail(ConnectionFailure::Kind::TimedOut,
             QStringLiteral("Cannot reach %1: no answer").arg(remoteHost));
    });
}

void NetworkClient::connectToHost(const QString &host, quint16 port, bool secure)
{
    remoteHost = host;
    const QNetworkProxy proxy = proxyFor(host, port, secure);
    proxyName = proxy.type() == QNetworkProxy::NoProxy
                    ? QString()
                    : proxy.hostName() + u':' + QString::number(proxy.port());
    openTimer.start(timeouts.openMs);
    if (secure) {
        // Made for https fetches only, so a reader of http feeds never loads TLS.
        auto *tls = new QSslSocket(this);
        socket = tls;
        // Open once the handshake has checked the certificate, not when TCP connects.
        connect(tls, &QSslSocket::encrypted, this, &NetworkClient::onOpen);
        connect(tls, &QSslSocket::sslErrors, this,
                [this](const QList<QSslError> &errors) { certificateErrors = errors; });
        if (!caFile.isEmpty()) {
            // Only these: reading the whole system store up front would cost the first https
            // fetch far more than the lookups TLS makes by itself.
            QSslConfiguration configuration = tls->sslConfiguration();
            configuration.setCaCertificates(QSslCertificate::fromPath(caFile));
            tls->setSslConfiguration(configuration);
        }
    } else {
        socket = new QTcpSocket(this);
        connect(socket, &QTcpSocket::connected, this, &NetworkClient::onOpen);
    }
    // What the reader has not taken yet stays in the system's buffers, so that a server
    // sending faster than the reader reads is held back by the connection, not queued here.
    socket->setReadBufferSize(ReadBufferBytes);
    connect(socket, &QTcpSocket::readyRead, this, &NetworkClient::onReadyRead);
    connect(socket, &QTcpSocket::disconnected, this, &NetworkClient::onDisconnected);
    connect(socket, &QTcpSocket::errorOccurred, this, &NetworkClient::onError);

    if (secure) {
        // Through an HTTP proxy Qt opens a CONNECT tunnel. The host name is sent for SNI and
        // the certificate is checked against it and the system's authorities.
        socket->setProxy(proxy);
        static_cast<QSslSocket *>(socket)->connectToHostEncrypted(host, port);
    } else if (proxy.type() == QNetworkProxy::HttpProxy) {
        // A plain request goes to the proxy itself, which forwards it by its whole address.
        viaProxy = true;
        socket->setProxy(QNetworkProxy::NoProxy);
        socket->connectToHost(proxy.hostName(), proxy.port());
    } else {
        socket->setProxy(proxy);
        socket->connectToHost(host, port);
    }
}

void NetworkClient::write(const QByteArray &bytes)
{
    if (socket)
        socket->write(bytes);
}

QByteArray NetworkClient::readAll()
{
    // Nothing is left once the connection was aborted (after a failure or a time-out).
    return socket && socket->isOpen() ? socket->readAll() : QByteArray();
}

void NetworkClient::abort()
{
    ended = true;
    openTimer.stop();
    idleTimer.stop();
    if (socket) {
        socket->disconnect(this);
        socket->abort();
    }
}

void NetworkClient::onOpen()
{
    opened = true;
    openTimer.stop();
    idleTimer.start(timeouts.idleMs);
    emit connected();
}

void NetworkClient::onReadyRead()
{
    idleTimer.start(timeouts.idleMs);
    emit readyRead();
}

void NetworkClient::onDisconnected()
{
    if (ended)
        return;
    if (!opened) {
        // Closed before it was open (a TLS handshake cut short): nothing came of it.
        fail(ConnectionFailure::Kind::Closed,
             QStringLiteral("Cannot reach %1: connection closed").arg(remoteHost));
        return;
    }
    ended = true;
    openTimer.stop();
    idleTimer.stop();
    emit disconnected();
}

void NetworkClient::onError()
{
    // The peer's own close is the normal end of an exchange, reported by disconnected.
    if (socket->error() == QAbstractSocket::RemoteHostClosedError && opened) {
        // QSslSocket tells TLS's close alert this way and nothing more, since the peer may
        // keep TCP open after it: closing this side then makes it the close. After a close
        // that comes with TCP's, the socket is closing already by the time this runs.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!ended && socket->state() == QAbstractSocket::ConnectedState)
                    socket->disconnectFromHost();
            },
            Qt::QueuedConnection);
        return;
    }
    if (!certificateErrors.isEmpty()) {
        QStringList reasons;
        for (const QSslError &error : std::as_const(certificateErrors))
            reasons << error.errorString();
        fail(ConnectionFailure::Kind::Tls,
             QStringLiteral("Certificate of %1 not trusted: %2")
                 .arg(remoteHost, reasons.join(QStringLiteral("; "))));
        return;
    }
    auto [kind, reason] = reasonOf(*socket);
    // Refused by the proxy itself: told the same whether Qt or the client spoke to it.
    if (!proxyName.isEmpty() && (kind == ConnectionFailure::Kind::Refused ||
                                 socket->error() == QAbstractSocket::ProxyConnectionRefusedError)) {
        kind = ConnectionFailure::Kind::Proxy;
        reason = QStringLiteral("proxy %1 refused the connection").arg(proxyName);
    }
    fail(kind, QStringLiteral("Cannot reach %1: %2").arg(remoteHost, reason));
}

void NetworkClient::fail(ConnectionFailure::Kind kind, const QString &text)
{
    if (ended)
        return;
    ended = true;
    why = {kind, text};
    openTimer.stop();
    idleTimer.stop();
    if (socket) {
        socket->disconnect(this);
        socket->abort();
    }
    emit errorOccurred();
}
