#pragma once

#include "core/tcpclient.h"

#include <QStringDecoder>
#include <QStringEncoder>

class QTcpSocket;

// The real client over QTcpSocket. Its signals are delivered from the event loop, never
// from inside the socket's own signals, so a handler may wait and dispatch events (and
// get further signals) without the socket holding back its notifications. Each Connect
// or Close starts a new generation; a signal from an older one is dropped, which is how
// a Close by the program raises no closed().
class Winsock final : public TcpClient
{
    Q_OBJECT

public:
    explicit Winsock(QObject *parent = nullptr);

    void Close() override;
    void SetRemoteHost(const QString &host) override { remoteHost = host; }
    void SetRemotePort(int port) override { remotePort = port; }
    void Connect() override;
    void SendData(const QString &text) override;
    qint64 GetData(QString &data) override;
    bool IsIdle() const override;

private:
    void onReadyRead();
    void onDisconnected();
    void onError();
    template <typename F> void deliver(F &&signal);

    QTcpSocket *socket = nullptr;
    QString remoteHost;
    int remotePort = 0;
    quint64 generation = 0;
    bool dataQueued = false;
    bool connectionFailed = false;
    QStringDecoder decoder{QStringDecoder::System};
    QStringEncoder encoder{QStringEncoder::System};
};
