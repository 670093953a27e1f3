// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/tcpclient.h"

#include <QSslError>
#include <QTimer>

class QTcpSocket;

// How long a connection may take to open, and to stay without receiving anything.
struct ClientTimeouts
{
    int openMs = 30000;
    int idleMs = 60000;
};

// The real client over QTcpSocket, or QSslSocket for TLS, through the proxy the environment
// names. One connection per client: a fetch makes its own.
class NetworkClient final : public TcpClient
{
    Q_OBJECT

public:
    // caFile names a PEM file of the only authorities to trust instead of the system's; for
    // tests.
    explicit NetworkClient(QObject *parent = nullptr, ClientTimeouts timeouts = {},
                           const QString &caFile = {});

    void connectToHost(const QString &host, quint16 port, bool secure) override;
    void write(const QByteArray &bytes) override;
    QByteArray readAll() override;
    void abort() override;
    bool forwardsThroughProxy() const override { return viaProxy; }
    ConnectionFailure failure() const override { return why; }

private:
    void onOpen();
    void onReadyRead();
    void onDisconnected();
    void onError();
    void fail(ConnectionFailure::Kind kind, const QString &text);

    ClientTimeouts timeouts;
    QString caFile;
    QTcpSocket *socket = nullptr;
    QString remoteHost;
    bool viaProxy = false;
    QString proxyName; // "host:port" of the proxy in use, empty when direct
    bool opened = false;
    bool ended = false;
    QList<QSslError> certificateErrors;
    ConnectionFailure why;
    QTimer openTimer;
    QTimer idleTimer;
};
