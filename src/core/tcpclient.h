// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

// Why a connection ended before its peer closed it.
struct ConnectionFailure
{
    enum class Kind
    {
        Unreachable, // no such host, or the network refused for another reason
        Refused,     // the host answered that nothing listens there
        TimedOut,    // it did not open in time, or stayed silent too long
        Tls,         // the handshake failed or the certificate is not trusted
        Proxy,       // the proxy refused, failed or asked for a login
        Closed,      // the peer closed or reset it before it was open
    };
    Kind kind = Kind::Unreachable;
    // In words for the user: "Cannot reach example.org: connection refused".
    QString text;
};

// One TCP connection, plain or TLS, through the proxy the environment names, told of
// progress through signals as Qt's sockets are. Bytes go out and come in as they are.
class TcpClient : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Starts connecting and returns at once. connected() comes once the connection is open,
    // after the TLS handshake has checked the certificate when secure.
    virtual void connectToHost(const QString &host, quint16 port, bool secure) = 0;
    virtual void write(const QByteArray &bytes) = 0;
    // Everything received and not yet taken.
    virtual QByteArray readAll() = 0;
    // Ends the connection at once; no signal of it follows.
    virtual void abort() = 0;
    // Whether the open connection goes to an HTTP proxy that forwards plain requests, which
    // take the whole address in their request line.
    virtual bool forwardsThroughProxy() const = 0;
    // Why the connection failed, once errorOccurred() came.
    virtual ConnectionFailure failure() const = 0;

signals:
    void connected();
    void readyRead();
    // The peer closed the connection; what it sent before is still there to read.
    void disconnected();
    // The connection could not be made, broke, or stayed silent past its time; no other
    // signal follows.
    void errorOccurred();
};
