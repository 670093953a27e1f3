// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QTcpServer>

class QTcpSocket;

// A web server stand-in on 127.0.0.N:80. For each connection it reads the request up to
// its empty line, then sends the scripted pieces one by one with a pause between them so
// that they arrive as separate reads, and closes (unless told to stay open).
// It runs in the test's thread: it works while the test waits with QTRY_* or a spy.
class ScriptedServer : public QObject
{
    Q_OBJECT

public:
    // Binds 127.0.0.<hostByte>:80; fails the calling test when the address is taken.
    explicit ScriptedServer(int hostByte, QObject *parent = nullptr);

    bool isListening() const { return server.isListening(); }
    QString host() const { return address.toString(); }

    void respond(const QList<QByteArray> &pieces)
    {
        script = pieces;
        closeAfter = true;
    }
    void respondAndStayOpen(const QList<QByteArray> &pieces)
    {
        script = pieces;
        closeAfter = false;
    }
    int pauseMs = 30;
    // Answer as soon as the connection opens, without waiting for the request.
    bool answerAtOnce = false;
    // End each response that would close with a reset (RST) instead of an orderly close.
    bool resetAtEnd = false;
    // Connections accepted and not yet closed by either side.
    int openConnections() const;

    QList<QByteArray> requests; // the bytes of each request received, in order
    int connections = 0;

signals:
    void requestReceived();
    void responseDone();

private:
    void onConnection();
    void serve(QTcpSocket *socket);

    QHostAddress address;
    QTcpServer server;
    QList<QByteArray> script;
    bool closeAfter = true;
};
