// SPDX-License-Identifier: GPL-3.0-or-later
// The real TCP client alone, against a scripted server on loopback: a Close by the program
// raises no close event, and a Connect while a connection is under way does no harm.

#include "retrieval/networkclient.h"
#include "scriptedserver.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

const QString Request = QStringLiteral("GET /feed.xml HTTP/1.0\r\n\r\n");
constexpr int Timeout = 5000;

} // namespace

class TestNetworkClient : public QObject
{
    Q_OBJECT

private slots:
    void closeRaisesNoCloseEvent_data();
    void closeRaisesNoCloseEvent();
    void connectWhileNotIdle();
};

void TestNetworkClient::closeRaisesNoCloseEvent_data()
{
    QTest::addColumn<QString>("when");
    QTest::newRow("while connecting") << "connecting";
    QTest::newRow("while open") << "open";
    QTest::newRow("peer closing") << "peer closing";
}

// Whatever the state of the connection, the program's own Close ends it silently and the
// client is ready for the next exchange, which then completes as usual.
void TestNetworkClient::closeRaisesNoCloseEvent()
{
    QFETCH(QString, when);

    ScriptedServer server(16);
    QVERIFY(server.isListening());
    NetworkClient client;
    client.SetRemoteHost(server.host());
    client.SetRemotePort(80);
    QSignalSpy connected(&client, &TcpClient::connected);
    QSignalSpy arrived(&client, &TcpClient::dataArrival);
    QSignalSpy closed(&client, &TcpClient::closed);
    QSignalSpy failed(&client, &TcpClient::failed);
    connect(&client, &TcpClient::connected, &client, [&] { client.SendData(Request); });
    QMetaObject::Connection closeOnData;

    if (when == QLatin1String("connecting")) {
        server.respondAndStayOpen({"hello"});
        client.Connect();
        client.Close();
    } else if (when == QLatin1String("open")) {
        server.respondAndStayOpen({"hello"});
        client.Connect();
        QVERIFY(arrived.wait(Timeout));
        client.Close();
    } else {
        // The server sends and closes at once; the client is closed while it takes the
        // data, when the peer's close may already be on its way.
        server.pauseMs = 0;
        server.respond({"hello"});
        closeOnData = connect(&client, &TcpClient::dataArrival, &client, [&] {
            QString data;
            client.GetData(data);
            client.Close();
        });
        client.Connect();
        QVERIFY(arrived.wait(Timeout));
    }
    QTest::qWait(300);
    QVERIFY(client.IsIdle());
    QCOMPARE(closed.count(), 0);
    QCOMPARE(failed.count(), 0);
    if (when == QLatin1String("connecting"))
        QCOMPARE(connected.count(), 0);

    // Ready for the next exchange.
    disconnect(closeOnData);
    server.pauseMs = 30;
    server.respond({"again"});
    const int before = arrived.count();
    client.Connect();
    QVERIFY(closed.wait(Timeout));
    QVERIFY(arrived.count() > before);
    QString rest;
    client.GetData(rest);
    QCOMPARE(closed.count(), 1);
    QCOMPARE(failed.count(), 0);
}

// A second Connect while connecting or connected is ignored: the exchange under way goes
// on to its close, over the one connection.
void TestNetworkClient::connectWhileNotIdle()
{
    ScriptedServer server(17);
    QVERIFY(server.isListening());
    server.respond({"hello"});
    NetworkClient client;
    client.SetRemoteHost(server.host());
    client.SetRemotePort(80);
    QSignalSpy connected(&client, &TcpClient::connected);
    QSignalSpy closed(&client, &TcpClient::closed);
    QSignalSpy failed(&client, &TcpClient::failed);
    QString received;
    connect(&client, &TcpClient::dataArrival, &client, [&] {
        QString piece;
        client.GetData(piece);
        received += piece;
    });

    client.Connect();
    client.Connect();
    QVERIFY(connected.wait(Timeout));
    client.Connect();
    client.SendData(Request);
    QVERIFY(closed.wait(Timeout));

    QCOMPARE(server.connections, 1);
    QCOMPARE(server.requests, QList<QByteArray>{Request.toUtf8()});
    QCOMPARE(received, QStringLiteral("hello"));
    QCOMPARE(connected.count(), 1);
    QCOMPARE(closed.count(), 1);
    QCOMPARE(failed.count(), 0);
}

QTEST_MAIN(TestNetworkClient)
#include "tst_networkclient.moc"
