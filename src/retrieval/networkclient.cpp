// SPDX-License-Identifier: GPL-3.0-or-later
#include "retrieval/networkclient.h"

#include <QNetworkProxyFactory>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <QUrl>

namespace {

// The reason part of "Cannot reach host: reason", in the words a user knows.
QString reasonOf(const QAbstractSocket &socket)
{
    switch (socket.error()) {
    case QAbstractSocket::ConnectionRefusedError:
        return QStringLiteral("connection refused");
    case QAbstractSocket::HostNotFoundError:
        return QStringLiteral("host not found");
    case QAbstractSocket::SocketTimeoutError:
        return QStringLiteral("timed out");
    case QAbstractSocket::RemoteHostClosedError:
        return QStringLiteral("connection closed");
    case QAbstractSocket::ProxyConnectionRefusedError:
        return QStringLiteral("proxy refused the connection");
    case QAbstractSocket::ProxyNotFoundError:
        return QStringLiteral("proxy not found");
    case QAbstractSocket::ProxyAuthenticationRequiredError:
        return QStringLiteral("proxy asks for a login");
    case QAbstractSocket::ProxyConnectionClosedError:
    case QAbstractSocket::ProxyConnectionTimeoutError:
    case QAbstractSocket::ProxyProtocolError:
        return QStringLiteral("proxy failed: ") + socket.errorString();
    default:
        return socket.errorString();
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
    connect(&openTimer, &QTimer::timeout, this,
            [this] { fail(QStringLiteral("Cannot reach %1: timed out").arg(remoteHost)); });
    connect(&idleTimer, &QTimer::timeout, this, &NetworkClient::onIdle);
    plainSocket = new QTcpSocket(this);
    wire(plainSocket);
    connect(plainSocket, &QTcpSocket::connected, this, &NetworkClient::onOpen);
    socket = plainSocket;
}

QTcpSocket *NetworkClient::socketFor(bool tls)
{
    if (!tls)
        return plainSocket;
    if (!tlsSocket) {
        tlsSocket = new QSslSocket(this);
        wire(tlsSocket);
        // Open once the handshake has checked the certificate, not when TCP connects.
        connect(tlsSocket, &QSslSocket::encrypted, this, &NetworkClient::onOpen);
        connect(tlsSocket, &QSslSocket::sslErrors, this,
                [this](const QList<QSslError> &errors) { certificateErrors = errors; });
        if (!caFile.isEmpty()) {
            // Only these: reading the whole system store up front would cost the first https
            // fetch far more than the lookups TLS makes by itself.
            QSslConfiguration configuration = tlsSocket->sslConfiguration();
            configuration.setCaCertificates(QSslCertificate::fromPath(caFile));
            tlsSocket->setSslConfiguration(configuration);
        }
    }
    return tlsSocket;
}

void NetworkClient::wire(QTcpSocket *s)
{
    connect(s, &QTcpSocket::readyRead, this, &NetworkClient::onReadyRead);
    connect(s, &QTcpSocket::disconnected, this, &NetworkClient::onDisconnected);
    connect(s, &QTcpSocket::errorOccurred, this, &NetworkClient::onError);
}

template <typename F> void NetworkClient::deliver(F &&signal)
{
    const quint64 sent = generation;
    QMetaObject::invokeMethod(
        this,
        [this, sent, signal = std::forward<F>(signal)] {
            if (sent == generation)
                signal();
        },
        Qt::QueuedConnection);
}

void NetworkClient::reset()
{
    openTimer.stop();
    idleTimer.stop();
    ++generation;
    dataQueued = false;
    connectionFailed = false;
    opened = false;
    receivedAny = false;
    ending = false;
    certificateErrors.clear();
}

void NetworkClient::Close()
{
    // Aborting may emit disconnected at once; bumping the generation afterwards drops it.
    socket->abort();
    reset();
}

void NetworkClient::Connect()
{
    // One connection at a time: a Connect while one is open or opening is ignored.
    if (!IsIdle())
        return;
    socket->abort();
    reset();
    failureText.clear();
    decoder = ResponseDecoder();
    decompressor = Decompressor();
    socket = socketFor(secure);

    const QNetworkProxy proxy = proxyFor(remoteHost, remotePort, secure);
    proxyName = proxy.type() == QNetworkProxy::NoProxy
                    ? QString()
                    : proxy.hostName() + u':' + QString::number(proxy.port());
    openTimer.start(timeouts.openMs);
    if (secure) {
        // Through an HTTP proxy Qt opens a CONNECT tunnel. The host name is sent for SNI and
        // the certificate is checked against it and the system's authorities.
        tlsSocket->setProxy(proxy);
        tlsSocket->connectToHostEncrypted(remoteHost, quint16(remotePort));
    } else if (proxy.type() == QNetworkProxy::HttpProxy) {
        // The request line carries the absolute address, which is the form a proxy takes, so
        // the request goes to the proxy as it stands.
        socket->setProxy(QNetworkProxy::NoProxy);
        socket->connectToHost(proxy.hostName(), proxy.port());
    } else {
        socket->setProxy(proxy);
        socket->connectToHost(remoteHost, quint16(remotePort));
    }
}

void NetworkClient::SendData(const QString &text)
{
    socket->write(encoder.encode(text));
}

qint64 NetworkClient::GetData(QString &data)
{
    const QByteArray bytes = socket->readAll();
    data = decoder.decode(decompressor.take(bytes));
    // At the close, whatever the decoder still holds is released with the last piece, and
    // counted, so that piece is not taken for an empty one.
    qint64 released = 0;
    if ((ending || socket->state() == QAbstractSocket::UnconnectedState) &&
        socket->bytesAvailable() == 0) {
        released = decoder.held();
        data += decoder.finish();
    }
    return bytes.size() + released;
}

bool NetworkClient::IsIdle() const
{
    return socket->state() == QAbstractSocket::UnconnectedState;
}

void NetworkClient::onOpen()
{
    opened = true;
    openTimer.stop();
    idleTimer.start(timeouts.idleMs);
    deliver([this] { emit connected(); });
}

void NetworkClient::onReadyRead()
{
    receivedAny = true;
    idleTimer.start(timeouts.idleMs);
    if (dataQueued)
        return;
    dataQueued = true;
    deliver([this] {
        dataQueued = false;
        if (socket->bytesAvailable() > 0)
            emit dataArrival(socket->bytesAvailable());
    });
}

void NetworkClient::onDisconnected()
{
    if (connectionFailed)
        return;
    if (!opened) {
        // Closed before it was open (a TLS handshake cut short): nothing came of it.
        fail(QStringLiteral("Cannot reach %1: connection closed").arg(remoteHost));
        return;
    }
    idleTimer.stop();
    deliver([this] {
        // What is still buffered arrives before the close, so nothing received is lost.
        if (socket->bytesAvailable() > 0 || decoder.held() > 0) {
            const quint64 current = generation;
            ending = true; // also after an idle time-out, with the socket still open
            emit dataArrival(socket->bytesAvailable());
            if (current != generation)
                return;
        }
        emit closed();
    });
}

void NetworkClient::onIdle()
{
    // Nothing for too long: what came is the answer, as if the server had closed.
    if (!receivedAny) {
        fail(QStringLiteral("Cannot reach %1: no answer").arg(remoteHost));
        return;
    }
    onDisconnected();
}

void NetworkClient::onError()
{
    // The peer's own close is the normal end of an exchange, reported by disconnected.
    if (socket->error() == QAbstractSocket::RemoteHostClosedError && opened)
        return;
    if (!certificateErrors.isEmpty()) {
        QStringList reasons;
        for (const QSslError &error : std::as_const(certificateErrors))
            reasons << error.errorString();
        fail(QStringLiteral("Certificate of %1 not trusted: %2")
                 .arg(remoteHost, reasons.join(QStringLiteral("; "))));
        return;
    }
    QString reason = reasonOf(*socket);
    if (!proxyName.isEmpty() && reason == u"connection refused")
        reason = QStringLiteral("proxy %1 refused the connection").arg(proxyName);
    fail(QStringLiteral("Cannot reach %1: %2").arg(remoteHost, reason));
}

void NetworkClient::fail(const QString &text)
{
    if (connectionFailed)
        return;
    connectionFailed = true;
    failureText = text;
    openTimer.stop();
    idleTimer.stop();
    deliver([this] {
        socket->abort();
        ++generation;
        emit failed();
    });
}
