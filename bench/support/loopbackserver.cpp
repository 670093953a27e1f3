#include "loopbackserver.h"

#include <QTcpSocket>
#include <memory>

LoopbackServer::LoopbackServer(int hostByte, QObject *parent)
    : QObject(parent), address(QStringLiteral("127.0.0.%1").arg(hostByte))
{
    server.listen(address, 80);
    connect(&server, &QTcpServer::newConnection, this, &LoopbackServer::onConnection);
}

void LoopbackServer::onConnection()
{
    while (QTcpSocket *socket = server.nextPendingConnection()) {
        ++connections;
        emit connectionAccepted();
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        auto received = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, received] {
            if (received->contains("\r\n\r\n")) {
                socket->readAll(); // already answered
                return;
            }
            received->append(socket->readAll());
            if (!received->contains("\r\n\r\n"))
                return;
            ++requests;
            lastRequest = *received;
            emit requestReceived();
            if (response.isEmpty())
                return;
            // disconnectFromHost() writes what is pending before it closes.
            connect(socket, &QTcpSocket::disconnected, this, &LoopbackServer::responseDone);
            socket->write(response);
            socket->disconnectFromHost();
        });
    }
}

QByteArray FeedResponse(const QByteArray &body)
{
    return "HTTP/1.0 200 OK\r\nContent-Type: application/rss+xml\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\n\r\n" + body;
}
