#include "retrieval/winsock.h"

#include <QNetworkProxy>
#include <QTcpSocket>

Winsock::Winsock(QObject *parent) : TcpClient(parent), socket(new QTcpSocket(this))
{
    socket->setProxy(QNetworkProxy::NoProxy);
    connect(socket, &QTcpSocket::connected, this,
            [this] { deliver([this] { emit connected(); }); });
    connect(socket, &QTcpSocket::readyRead, this, &Winsock::onReadyRead);
    connect(socket, &QTcpSocket::disconnected, this, &Winsock::onDisconnected);
    connect(socket, &QTcpSocket::errorOccurred, this, &Winsock::onError);
}

template <typename F> void Winsock::deliver(F &&signal)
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

void Winsock::Close()
{
    // Aborting may emit disconnected at once; bumping the generation afterwards drops it.
    socket->abort();
    ++generation;
    dataQueued = false;
    connectionFailed = false;
}

void Winsock::Connect()
{
    // One connection at a time: a Connect while one is open or opening is ignored.
    if (!IsIdle())
        return;
    socket->abort();
    ++generation;
    dataQueued = false;
    connectionFailed = false;
    decoder = ResponseDecoder();
    socket->connectToHost(remoteHost, quint16(remotePort));
}

void Winsock::SendData(const QString &text)
{
    socket->write(encoder.encode(text));
}

qint64 Winsock::GetData(QString &data)
{
    const QByteArray bytes = socket->readAll();
    data = decoder.decode(bytes);
    // At the close, whatever the decoder still holds is released with the last piece, and
    // counted, so that piece is not taken for an empty one.
    qint64 released = 0;
    if (socket->state() == QAbstractSocket::UnconnectedState && socket->bytesAvailable() == 0) {
        released = decoder.held();
        data += decoder.finish();
    }
    return bytes.size() + released;
}

bool Winsock::IsIdle() const
{
    return socket->state() == QAbstractSocket::UnconnectedState;
}

void Winsock::onReadyRead()
{
    if (dataQueued)
        return;
    dataQueued = true;
    deliver([this] {
        dataQueued = false;
        if (socket->bytesAvailable() > 0)
            emit dataArrival(socket->bytesAvailable());
    });
}

void Winsock::onDisconnected()
{
    if (connectionFailed)
        return;
    deliver([this] {
        // What is still buffered arrives before the close, so nothing received is lost.
        if (socket->bytesAvailable() > 0 || decoder.held() > 0) {
            const quint64 current = generation;
            emit dataArrival(socket->bytesAvailable());
            if (current != generation)
                return;
        }
        emit closed();
    });
}

void Winsock::onError()
{
    // The peer's own close is the normal end of an exchange, reported by disconnected.
    if (socket->error() == QAbstractSocket::RemoteHostClosedError)
        return;
    connectionFailed = true;
    deliver([this] {
        socket->abort();
        ++generation;
        emit failed();
    });
}
