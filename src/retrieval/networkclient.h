// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/tcpclient.h"
#include "retrieval/inflater.h"
#include "parsing/responsedecoder.h"

#include <QSslError>
#include <QStringEncoder>
#include <QTimer>

class QSslSocket;
class QTcpSocket;

// How long a connection may take to open, and to stay without receiving anything.
struct ClientTimeouts
{
    int openMs = 30000;
    int idleMs = 60000;
};

// The real client over QTcpSocket, or QSslSocket for TLS. Its signals are delivered from the
// event loop, never from inside the socket's own signals, so a handler may wait and
// dispatch events (and get further signals) without the socket holding back its
// notifications. Each Connect or Close starts a new generation; a signal from an older one is
// dropped, which is how a Close by the program raises no closed().
class NetworkClient final : public TcpClient
{
    Q_OBJECT

public:
    // caFile names a PEM file of the only authorities to trust instead of the system's; for
    // tests.
    explicit NetworkClient(QObject *parent = nullptr, ClientTimeouts timeouts = {},
                     const QString &caFile = {});

    void Close() override;
    void SetRemoteHost(const QString &host) override { remoteHost = host; }
    void SetRemotePort(int port) override { remotePort = port; }
    void SetSecure(bool on) override { secure = on; }
    void Connect() override;
    void SendData(const QString &text) override;
    qint64 GetData(QString &data) override;
    bool IsIdle() const override;
    QString FailureText() const override { return failureText; }

private:
    QTcpSocket *socketFor(bool tls);
    void wire(QTcpSocket *s);
    void onOpen();
    void onReadyRead();
    void onDisconnected();
    void onError();
    void onIdle();
    void fail(const QString &text);
    void reset();
    template <typename F> void deliver(F &&signal);

    ClientTimeouts timeouts;
    QString caFile;
    QTcpSocket *plainSocket = nullptr;
    // Made at the first https fetch only, so a reader of http feeds never loads TLS.
    QSslSocket *tlsSocket = nullptr;
    QTcpSocket *socket = nullptr; // the one in use
    QString remoteHost;
    int remotePort = 0;
    bool secure = false;
    QString proxyName; // "host:port" of the proxy in use, empty when direct
    quint64 generation = 0;
    bool dataQueued = false;
    bool connectionFailed = false;
    bool opened = false;
    bool receivedAny = false;
    QList<QSslError> certificateErrors;
    QString failureText;
    QTimer openTimer;
    QTimer idleTimer;
    bool ending = false;     // the answer is over: the decoder gives up what it holds
    Decompressor decompressor; // below the decoder, so it sees the body uncompressed
    ResponseDecoder decoder;   // by the charset the response declares
    QStringEncoder encoder{QStringEncoder::System};
};
