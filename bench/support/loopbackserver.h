#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QTcpServer>

class QTcpSocket;

// A web server stand-in for the benchmarks on 127.0.0.N:80. It reads each request up to its
// empty line, then either answers with the whole response and closes, or holds the
// connection open without a word. It runs in the caller's thread and event loop.
class LoopbackServer : public QObject
{
    Q_OBJECT

public:
    explicit LoopbackServer(int hostByte, QObject *parent = nullptr);

    bool isListening() const { return server.isListening(); }
    QString host() const { return address.toString(); }
    QString errorString() const { return server.errorString(); }

    // An empty response holds the connection open.
    void setResponse(const QByteArray &bytes) { response = bytes; }

    int connections = 0;
    int requests = 0;
    QByteArray lastRequest;

signals:
    void connectionAccepted();
    void requestReceived();
    // The response has been written and the connection closed.
    void responseDone();

private:
    void onConnection();

    QHostAddress address;
    QTcpServer server;
    QByteArray response;
};

// An HTTP/1.0 answer carrying body as an RSS document.
QByteArray FeedResponse(const QByteArray &body);
