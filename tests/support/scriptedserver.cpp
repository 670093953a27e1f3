// SPDX-License-Identifier: GPL-3.0-or-later
#include "scriptedserver.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <memory>
#include <sys/socket.h>

// Plays a scripted HTTP response to each connection on port 80 of a loopback address. onConnection
// collects the request and passes the socket to serve, which sends the pieces from a chain of
// timers and then closes, resets or leaves the connection open. All of it runs on the event loop
// of the owning thread. If the port cannot be bound, the constructor only warns and isListening
// stays false.
ScriptedServer::ScriptedServer(int hostByte, QObject *parent)
    : QObject(parent), address(QStringLiteral("127.0.0.%1").arg(hostByte))
{
    if (!server.listen(address, 80))
        qWarning("cannot listen on %s:80: %s", qPrintable(address.toString()),
                 qPrintable(server.errorString()));
    connect(&server, &QTcpServer::newConnection, this, &ScriptedServer::onConnection);
}

void ScriptedServer::onConnection()
{
    // One signal can stand for several waiting connections, so the queue is emptied each time.
    while (QTcpSocket *socket = server.nextPendingConnection()) {
        ++connections;
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        if (answerAtOnce) {
            // An empty entry keeps the place of the request that was not waited for.
            requests << QByteArray();
            serve(socket);
            continue;
        }
        auto received = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, received] {
            if (received->endsWith("\r\n\r\n"))
                return; // already answering
            received->append(socket->readAll());
            if (received->endsWith("\r\n\r\n")) {
                requests << *received;
                emit requestReceived();
                serve(socket);
            }
        });
    }
}

void ScriptedServer::serve(QTcpSocket *socket)
{
    QPointer<QTcpSocket> guard(socket);
    // Copied, so that a respond call for the next connection does not change a response already
    // under way. pauseMs is read afresh at each step.
    const QList<QByteArray> pieces = script;
    const bool close = closeAfter;
    const bool reset = resetAtEnd;
    auto next = std::make_shared<std::function<void(int)>>();
    // The step holds itself weakly and only the timer waiting to run it holds it strongly, so
    // a script cut short by a closed socket or a destroyed server is freed as well.
    const std::weak_ptr<std::function<void(int)>> self = next;
    *next = [this, guard, pieces, close, reset, self](int index) {
        if (!guard)
            return;
        if (index < pieces.size()) {
            guard->write(pieces.at(index));
            guard->flush();
            // With three pieces and a pause of 30 ms, they go out at about 0, 30 and 60 ms, and
            // the step with index 3 ends the response at about 90 ms.
            QTimer::singleShot(pauseMs, this, [step = self.lock(), index] { (*step)(index + 1); });
            return;
        }
        if (close && reset) {
            // Closing with a zero linger time sends a reset at once.
            const linger noLinger{1, 0};
            ::setsockopt(int(guard->socketDescriptor()), SOL_SOCKET, SO_LINGER, &noLinger,
                         sizeof noLinger);
            guard->abort();
        } else if (close) {
            // Unlike abort, this lets bytes still waiting in the socket go out first.
            guard->disconnectFromHost();
        }
        emit responseDone();
    };
    (*next)(0);
}

int ScriptedServer::openConnections() const
{
    // QTcpServer is the parent of the sockets it hands out. Those closed but not yet deleted are
    // left out by their state.
    const QList<QTcpSocket *> sockets = server.findChildren<QTcpSocket *>();
    return int(std::count_if(sockets.cbegin(), sockets.cend(), [](const QTcpSocket *socket) {
        return socket->state() == QAbstractSocket::ConnectedState;
    }));
}
