// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QSslConfiguration>
#include <QTcpServer>
#include <memory>

class QTcpSocket;

// A web server stand-in for the benchmarks on 127.0.0.N:80, or on :443 over TLS. It reads
// each request up to its empty line, then either answers with the whole response and closes,
// or holds the connection open without a word. It runs in the caller's thread and event loop.
class LoopbackServer : public QObject
{
    Q_OBJECT

public:
    explicit LoopbackServer(int hostByte, QObject *parent = nullptr);
    // Over TLS with the given server certificate and key.
    LoopbackServer(int hostByte, const QSslConfiguration &tls, QObject *parent = nullptr);

    bool isListening() const { return server->isListening(); }
    QString host() const { return hostAddress.toString(); }
    // The address of a document on this server.
    QString address(const QString &path) const;
    QString errorString() const { return server->errorString(); }

    // An empty response holds the connection open.
    void setResponse(const QByteArray &bytes) { response = bytes; }
    // Requests that begin with requestStart ("GET /path") are answered ms late, as a busy
    // server would.
    void delayAnswers(const QByteArray &requestStart, int ms)
    {
        delayedStart = requestStart;
        delayMs = ms;
    }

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

    QHostAddress hostAddress;
    std::unique_ptr<QTcpServer> server;
    bool secure = false;
    QByteArray response;
    QByteArray delayedStart;
    int delayMs = 0;
};

// An HTTP/1.0 answer carrying body as an RSS document.
QByteArray FeedResponse(const QByteArray &body);

// Makes a throwaway authority (dir/ca.pem) and a certificate for each address with the
// tests' script; false when it failed.
bool MakeCertificates(const QString &dir, const QStringList &addresses);

// The server side of TLS with the certificate that MakeCertificates made for the address.
QSslConfiguration ServerTls(const QString &dir, const QString &address);
