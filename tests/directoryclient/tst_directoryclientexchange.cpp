// SPDX-License-Identifier: GPL-3.0-or-later
#include "controls.h"
#include "scriptedserver.h"
#include "testreader.h"
#include "window/listbox.h"
#include "window/mainwindow.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

// The directory buttons end to end: the real client against scripted servers on loopback.
class TestDirectoryClientExchange : public QObject
{
    Q_OBJECT

private slots:
    void listLoadsAndItsFeedEntryOpens();
    void suggestionSendsTheChannelEncoded();
    void suggestionWhileAFetchIsOpen();
};

namespace {

QByteArray requestLine(const QByteArray &request)
{
    return request.left(request.indexOf("\r\n"));
}

QByteArray savedAddress()
{
    QFile file(QStringLiteral("RADirizur.ini"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void doubleClickEntry(ListBox *list, int row)
{
    const QPoint centre = list->visualItemRect(list->item(row)).center();
    // A double click reaches a widget as a click followed by the double-click event.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, centre);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, centre);
}

Settings directoryAt(const ScriptedServer &server)
{
    Settings settings;
    settings.DirectoryHost = server.host();
    return settings;
}

const QByteArray Header = "HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\n\r\n";

} // namespace

void TestDirectoryClientExchange::listLoadsAndItsFeedEntryOpens()
{
    ScriptedServer directory(50);
    QVERIFY(directory.isListening());
    // Each address gets its own answer.
    connect(&directory, &ScriptedServer::requestReceived, &directory, [&directory] {
        const QByteArray line = requestLine(directory.requests.last());
        if (line.contains("/feedlist.php")) {
            directory.respond({"HTTP/1.0 200 OK\r\n\r\nlist requested"});
        } else if (line.contains("/feedlist.xml")) {
            directory.respond({Header + "<?xml version=\"1.0\"?>\r\n<rss version=\"2.0\">\r\n"
                                        "<channel><title>Feed directory</title>\r\n",
                               "<item><title>+Other feed</title>"
                               "<link>http://127.0.0.50/feeds/other.xml</link></item>\r\n"
                               "<item><title>Plain news</title>"
                               "<link>http://127.0.0.50/news.html</link></item>\r\n"
                               "</channel></rss>\r\n"});
        } else {
            directory.respond({Header + "<rss><channel><title>Other</title>"
                                        "<item><title>Other headline</title></item>"
                                        "</channel></rss>"});
        }
    });

    TestReader reader(directoryAt(directory), true);
    MainWindow &window = reader.window;
    TestPlatform &tp = reader.tp;
    QVERIFY(reader.workDirReady());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    Ui(window).addressBox->setText(QStringLiteral("http://127.0.0.50/mine.xml"));

    Ui(window).directoryButton->click();

    QCOMPARE(Ui(window).addressBox->text(), QStringLiteral("http://127.0.0.50/feedlist.xml"));
    QTRY_VERIFY_WITH_TIMEOUT(Ui(window).itemList->isVisible(), 5000);
    QCOMPARE(directory.requests.size(), 2);
    QCOMPARE(requestLine(directory.requests.at(0)),
             QByteArray("GET http://127.0.0.50/feedlist.php HTTP/1.0"));
    QCOMPARE(requestLine(directory.requests.at(1)),
             QByteArray("GET http://127.0.0.50/feedlist.xml HTTP/1.0"));
    QCOMPARE(Entries(window), (QStringList{"...+Other feed", "...Plain news"}));
    QCOMPARE(savedAddress(), QByteArray("http://127.0.0.50/feedlist.xml\r\n"));

    // An ordinary entry goes to the browser; only the "+" entry is loaded as a feed.
    doubleClickEntry(Ui(window).itemList, 1);
    QCOMPARE(tp.programStarts.size(), 1);
    QCOMPARE(tp.programStarts.at(0).arguments,
             QStringList{QStringLiteral("http://127.0.0.50/news.html")});

    doubleClickEntry(Ui(window).itemList, 0);
    QTRY_COMPARE_WITH_TIMEOUT(Entries(window), QStringList{"...Other headline"}, 5000);
    QCOMPARE(directory.requests.size(), 3);
    QCOMPARE(requestLine(directory.requests.at(2)),
             QByteArray("GET http://127.0.0.50/feeds/other.xml HTTP/1.0"));
    QCOMPARE(Ui(window).addressBox->text(), QStringLiteral("http://127.0.0.50/feeds/other.xml"));
    QCOMPARE(tp.programStarts.size(), 1);
}

void TestDirectoryClientExchange::suggestionSendsTheChannelEncoded()
{
    ScriptedServer directory(51);
    ScriptedServer feed(52);
    QVERIFY(directory.isListening());
    QVERIFY(feed.isListening());
    directory.respond({"HTTP/1.0 200 OK\r\n\r\nadded"});
    feed.respond({Header + QByteArray("<rss><channel>"
                                      "<title>Caf\u00e9 & Cr\u00e8me = ?+% \U0001D11E</title>"
                                      "<description>Tea & cake = 100% ?</description>"
                                      "<item><title>First</title></item>"
                                      "</channel></rss>")});

    TestReader reader(directoryAt(directory), true);
    MainWindow &window = reader.window;
    TestPlatform &tp = reader.tp;
    QVERIFY(reader.workDirReady());
    const QString userAddress = QStringLiteral("http://127.0.0.52/feed?a=1&b=x+y%20z&c=\u00e9");
    Ui(window).addressBox->setText(userAddress);
    reader.session.fetch();
    QTRY_COMPARE_WITH_TIMEOUT(Entries(window), QStringList{"...First"}, 5000);

    Ui(window).suggestButton->click();

    QTRY_COMPARE_WITH_TIMEOUT(directory.requests.size(), 1, 2000);
    QCOMPARE(requestLine(directory.requests.at(0)),
             QByteArray("GET http://127.0.0.51/feedadd.php"
                        "?T=CAF%C3%89%20%26%20CR%C3%88ME%20%3D%20%3F%2B%25%20%F0%9D%84%9E"
                        "&D=Tea%20%26%20cake%20%3D%20100%25%20%3F"
                        "&L=http%3A%2F%2F127.0.0.52%2Ffeed%3Fa%3D1%26b%3Dx%2By%2520z%26c%3D%C3%A9"
                        " HTTP/1.0"));
    QCOMPARE(tp.messages, QStringList{"Wirelark|Thank you for your submission!"});

    // Back to the user's feed, fetched anew.
    QCOMPARE(Ui(window).addressBox->text(), userAddress);
    QTRY_COMPARE_WITH_TIMEOUT(feed.requests.size(), 2, 5000);
    QCOMPARE(requestLine(feed.requests.at(1)), requestLine(feed.requests.at(0)));
    QTRY_COMPARE_WITH_TIMEOUT(Entries(window), QStringList{"...First"}, 5000);
}

// The real client takes no new connection while one is open; the suggestion still goes out.
// No channel has been read, so all three values are empty.
void TestDirectoryClientExchange::suggestionWhileAFetchIsOpen()
{
    ScriptedServer directory(53);
    ScriptedServer feed(54);
    QVERIFY(directory.isListening());
    QVERIFY(feed.isListening());
    directory.respond({"HTTP/1.0 200 OK\r\n\r\nadded"});
    feed.respondAndStayOpen({Header + "<rss><channel>"});

    TestReader reader(directoryAt(directory), true);
    MainWindow &window = reader.window;
    TestPlatform &tp = reader.tp;
    QVERIFY(reader.workDirReady());
    Ui(window).addressBox->setText(QStringLiteral("http://127.0.0.54/slow.xml"));
    reader.session.fetch();
    QTRY_COMPARE_WITH_TIMEOUT(feed.requests.size(), 1, 5000);
    QVERIFY(!tp.client->IsIdle());

    Ui(window).suggestButton->click();

    QTRY_COMPARE_WITH_TIMEOUT(directory.requests.size(), 1, 2000);
    QCOMPARE(requestLine(directory.requests.at(0)),
             QByteArray("GET http://127.0.0.53/feedadd.php?T=&D=&L= HTTP/1.0"));
    QCOMPARE(tp.messages.size(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(feed.requests.size(), 2, 5000);
}

QTEST_MAIN(TestDirectoryClientExchange)
#include "tst_directoryclientexchange.moc"
