// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/tcpclient.h"

#include <QStringList>

// A client that records what the reader asks of it and raises the events a test scripts.
class FakeClient final : public TcpClient
{
    Q_OBJECT

public:
    using TcpClient::TcpClient;

    void Close() override
    {
        calls << QStringLiteral("Close");
        idle = true;
        waiting.clear();
    }
    void SetRemoteHost(const QString &host) override
    {
        calls << QStringLiteral("RemoteHost ") + host;
        remoteHost = host;
    }
    void SetRemotePort(int port) override
    {
        calls << QStringLiteral("RemotePort ") + QString::number(port);
        remotePort = port;
    }
    void SetSecure(bool on) override { secure = on; }
    void Connect() override
    {
        calls << QStringLiteral("Connect");
        idle = false;
    }
    void SendData(const QString &text) override
    {
        calls << QStringLiteral("SendData");
        sent << text;
    }
    qint64 GetData(QString &data) override
    {
        data = waiting;
        waiting.clear();
        const qint64 bytes = waitingBytes;
        waitingBytes = 0;
        return bytes;
    }
    bool IsIdle() const override { return idle; }
    QString FailureText() const override { return failure; }

    // Script: the connection opens, a piece arrives (its byte count defaults to its UTF-8
    // size), the peer closes, the connection fails.
    void open() { emit connected(); }
    void receive(const QString &text, qint64 bytes = -1)
    {
        waiting += text;
        waitingBytes += bytes < 0 ? text.toUtf8().size() : bytes;
        emit dataArrival(waitingBytes);
    }
    void peerClose()
    {
        idle = true;
        emit closed();
    }
    void fail(const QString &text = QString())
    {
        failure = text;
        idle = true;
        emit failed();
    }

    QStringList calls;
    QStringList sent;
    QString remoteHost;
    int remotePort = 0;
    bool secure = false;
    bool idle = true;
    QString failure;

private:
    QString waiting;
    qint64 waitingBytes = 0;
};
