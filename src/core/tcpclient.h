// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>

// The reader's one TCP client: a connection at a time, told of progress through signals.
// Text goes out and comes in through the locale's encoding.
class TcpClient : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Ends any connection, open, opening or closed by the peer. Raises no closed().
    virtual void Close() = 0;
    virtual void SetRemoteHost(const QString &host) = 0;
    virtual void SetRemotePort(int port) = 0;
    // Whether the next Connect opens a TLS connection; the three events stay the same, and
    // connected() comes once the TLS handshake is done.
    virtual void SetSecure(bool secure) = 0;
    // Starts connecting to the host and port last set and returns at once.
    virtual void Connect() = 0;
    virtual void SendData(const QString &text) = 0;
    // Puts all text received and not yet taken into data and returns how many bytes that
    // was. A character whose bytes have not all arrived yet waits for the next call.
    virtual qint64 GetData(QString &data) = 0;
    // True when no connection is open or opening.
    virtual bool IsIdle() const = 0;
    // Why the last connection failed, in words for the user, such as "Cannot reach
    // example.org: connection refused".
    virtual QString FailureText() const = 0;

signals:
    void connected();
    void dataArrival(qint64 bytesTotal);
    // The peer closed the connection.
    void closed();
    // The connection could not be made or broke for another reason than the peer's close.
    void failed();
};
