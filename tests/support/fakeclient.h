// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/tcpclient.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

// What every stand-in client of one test was asked to do, in order: "connectToHost
// host:port", "connectToHost host:port tls", "write", "abort".
struct ClientLog
{
    QStringList calls;
    QList<QByteArray> requests;
};

// A client that records what the reader asks of it and raises the events a test scripts.
class FakeClient final : public TcpClient
{
    Q_OBJECT

public:
    FakeClient(QObject *parent, ClientLog *log) : TcpClient(parent), log(log) {}

    void connectToHost(const QString &host, quint16 port, bool tls) override
    {
        remoteHost = host;
        remotePort = port;
        secure = tls;
        open = true;
        log->calls << QStringLiteral("connectToHost %1:%2%3")
                          .arg(host)
                          .arg(port)
                          .arg(tls ? QStringLiteral(" tls") : QString());
    }
    void write(const QByteArray &bytes) override
    {
        log->calls << QStringLiteral("write");
        log->requests << bytes;
        sent << bytes;
    }
    QByteArray readAll() override { return std::exchange(waiting, QByteArray()); }
    void abort() override
    {
        log->calls << QStringLiteral("abort");
        open = false;
        aborted = true;
        waiting.clear();
    }
    bool forwardsThroughProxy() const override { return false; }
    ConnectionFailure failure() const override { return why; }

    // Script: the connection opens, bytes arrive, the peer closes, the connection fails.
    void accept()
    {
        accepted = true;
        emit connected();
    }
    void receive(const QByteArray &bytes)
    {
        waiting += bytes;
        emit readyRead();
    }
    void receive(const QString &text) { receive(text.toUtf8()); }
    void peerClose()
    {
        open = false;
        emit disconnected();
    }
    void fail(ConnectionFailure::Kind kind = ConnectionFailure::Kind::Refused,
              const QString &text = QString())
    {
        why = {kind, text};
        open = false;
        emit errorOccurred();
    }
    // The whole of an answer: the connection opens (unless it has), the answer comes, the
    // peer closes.
    void answer(const QByteArray &bytes)
    {
        if (!accepted)
            accept();
        receive(bytes);
        peerClose();
    }

    QString remoteHost;
    int remotePort = 0;
    bool secure = false;
    // Connecting or connected, and neither closed nor aborted.
    bool open = false;
    bool accepted = false;
    bool aborted = false;
    QList<QByteArray> sent;
    // Bytes received and not yet read by the reader.
    qsizetype unread() const { return waiting.size(); }

private:
    ClientLog *log;
    QByteArray waiting;
    ConnectionFailure why;
};
