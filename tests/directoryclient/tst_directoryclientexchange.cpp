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
    // Qt Test runs these slots in the order declared. Each builds its own servers and reader, and
    // no two use the same loopback address, so the request counts of one cannot leak into another.
    // The QTRY_ macros process events while they wait, which lets sockets and timers make
    // progress; a plain QCOMPARE sees only what has already happened.
    void listLoadsAndItsFeedEntryOpens();
    void suggestionSendsTheChannelEncoded();
    void suggestionWhileAFetchIsOpen();
    void failedSuggestionSaysWhy_data();
    void failedSuggestionSaysWhy();
};

namespace {

// Drops the headers, so tests compare method, target and version only. Without a line break
// indexOf gives -1 and left returns an empty array, which fails the comparison.
QByteArray requestLine(const QByteArray &request)
{
    return request.left(request.indexOf("\r\n"));
}

// The relative name is looked up in the current directory, so callers check workDirReady() first.
// A file that cannot be opened reads as empty.
QByteArray savedAddress()
{
    QFile file(QStringLiteral("RADirizur.ini"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void doubleClickEntry(ListBox *list, int row)
{
    // visualItemRect answers in viewport coordinates, so the clicks go to the viewport and not to
    // the list itself. The list needs to be laid out on screen for the point to hit the row.
    const QPoint centre = list->visualItemRect(list->item(row)).center();
    // A double click reaches a widget as a click followed by the double-click event.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, centre);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, centre);
}

// The directory host is part of the settings handed to the reader's constructor, so the server has
// to exist before the reader does.
Settings directoryAt(const ScriptedServer &server)
{
    Settings settings;
    settings.directoryHost = server.host();
    return settings;
}

// Ends with the blank line that closes the headers, so a body can be appended directly. There is
// no Content-Length, which in HTTP means the body runs until the connection closes.
const QByteArray Header = "HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\n\r\n";

} // namespace

void TestDirectoryClientExchange::listLoadsAndItsFeedEntryOpens()
{
    ScriptedServer directory(50);
    QVERIFY(directory.isListening());
    // Each address gets its own answer.
    connect(&directory, &ScriptedServer::requestReceived, &directory, [&directory] {
        // The request being answered is the last one recorded; the script set here is chosen anew
        // for each request, before its answer.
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
            // Serves /feeds/other.xml, but also whatever else is asked for; the request counts and
            // lines checked below would reveal an unexpected fetch.
            directory.respond({Header + "<rss><channel><title>Other</title>"
                                        "<item><title>Other headline</title></item>"
                                        "</channel></rss>"});
        }
    });

    TestReader reader(directoryAt(directory), true);
    MainWindow &window = reader.window;
    TestPlatform &tp = reader.tp;
    QVERIFY(reader.workDirReady());
    // isVisible() is true only when the window itself is shown, and the later clicks need real row
    // positions.
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // This address is never requested: it stands in the box so that its replacement by the list's
    // address can be seen.
    Ui(window).addressBox->setText(QStringLiteral("http://127.0.0.50/mine.xml"));

    Ui(window).directoryButton->click();

    // The list is asked for a second after the request to make it.
    QTRY_COMPARE_WITH_TIMEOUT(Ui(window).addressBox->text(),
                              QStringLiteral("http://127.0.0.50/feedlist.xml"), 5000);
    // The box already changes when the list's fetch begins, so this second wait is the one that
    // makes the immediate checks below valid.
    QTRY_VERIFY_WITH_TIMEOUT(Ui(window).itemList->isVisible(), 5000);
    QCOMPARE(directory.requests.size(), 2);
    QCOMPARE(requestLine(directory.requests.at(0)), QByteArray("GET /feedlist.php HTTP/1.1"));
    QCOMPARE(requestLine(directory.requests.at(1)), QByteArray("GET /feedlist.xml HTTP/1.1"));
    QCOMPARE(Entries(window), (QStringList{"...+Other feed", "...Plain news"}));
    QCOMPARE(savedAddress(), QByteArray("http://127.0.0.50/feedlist.xml\r\n"));

    // An ordinary entry goes to the browser; only the "+" entry is loaded as a feed.
    doubleClickEntry(Ui(window).itemList, 1);
    QCOMPARE(tp.programStarts.size(), 1);
    QCOMPARE(tp.programStarts.at(0).arguments,
             QStringList{QStringLiteral("http://127.0.0.50/news.html")});

    // Comes after the ordinary entry because loading this feed replaces the list, and row 1 would
    // be gone.
    doubleClickEntry(Ui(window).itemList, 0);
    QTRY_COMPARE_WITH_TIMEOUT(Entries(window), QStringList{"...Other headline"}, 5000);
    QCOMPARE(directory.requests.size(), 3);
    QCOMPARE(requestLine(directory.requests.at(2)), QByteArray("GET /feeds/other.xml HTTP/1.1"));
    QCOMPARE(Ui(window).addressBox->text(), QStringLiteral("http://127.0.0.50/feeds/other.xml"));
    // Still the one start from the ordinary entry: the "+" entry opened no program.
    QCOMPARE(tp.programStarts.size(), 1);
}

void TestDirectoryClientExchange::suggestionSendsTheChannelEncoded()
{
    ScriptedServer directory(51);
    ScriptedServer feed(52);
    QVERIFY(directory.isListening());
    QVERIFY(feed.isListening());
    directory.respond({"HTTP/1.0 200 OK\r\n\r\nadded"});
    // The bare "&" is not well-formed XML, yet the title must reach the suggestion with it intact,
    // as %26 in the expected query.
    feed.respond({Header + QByteArray("<rss><channel>"
                                      "<title>Caf\u00e9 & Cr\u00e8me = ?+% \U0001D11E</title>"
                                      "<description>Tea & cake = 100% ?</description>"
                                      "<item><title>First</title></item>"
                                      "</channel></rss>")});

    TestReader reader(directoryAt(directory), true);
    MainWindow &window = reader.window;
    TestPlatform &tp = reader.tp;
    QVERIFY(reader.workDirReady());
    // The address already holds an escape, "%20", next to characters that are still raw.
    const QString userAddress = QStringLiteral("http://127.0.0.52/feed?a=1&b=x+y%20z&c=\u00e9");
    Ui(window).addressBox->setText(userAddress);
    reader.session.fetch();
    // The suggestion takes title and description from the loaded channel, so the feed must have
    // been read before the click.
    QTRY_COMPARE_WITH_TIMEOUT(Entries(window), QStringList{"...First"}, 5000);
    QStringList boxTexts;
    QObject watching; // ends the watch before the list goes
    connect(Ui(window).addressBox, &QLineEdit::textChanged, &watching,
            [&boxTexts](const QString &text) { boxTexts << text; });

    Ui(window).suggestButton->click();

    QTRY_COMPARE_WITH_TIMEOUT(tp.messages, QStringList{"Wirelark|Thank you for your submission!"},
                              5000);
    QCOMPARE(directory.requests.size(), 1);
    // Escaping covers the percent sign too: "%20" in the user's address becomes "%2520", so
    // decoding the value once gives back exactly what was in the box.
    QCOMPARE(requestLine(directory.requests.at(0)),
             QByteArray("GET /feedadd.php"
                        "?T=Caf%C3%A9%20%26%20Cr%C3%A8me%20%3D%20%3F%2B%25%20%F0%9D%84%9E"
                        "&D=Tea%20%26%20cake%20%3D%20100%25%20%3F"
                        "&L=http%3A%2F%2F127.0.0.52%2Ffeed%3Fa%3D1%26b%3Dx%2By%2520z%26c%3D%C3%A9"
                        " HTTP/1.1"));

    // Back to the user's feed, fetched anew; the suggestion's address never showed.
    QCOMPARE(Ui(window).addressBox->text(), userAddress);
    // textChanged fires only on a real change, so an empty list is fine here; the line above has
    // checked the final text.
    for (const QString &text : boxTexts)
        QCOMPARE(text, userAddress);
    QTRY_COMPARE_WITH_TIMEOUT(feed.requests.size(), 2, 5000);
    // One request came from the first fetch and one from the return to the feed. Both must ask for
    // the same target, so the detour has not altered the address.
    QCOMPARE(requestLine(feed.requests.at(1)), requestLine(feed.requests.at(0)));
    QTRY_COMPARE_WITH_TIMEOUT(Entries(window), QStringList{"...First"}, 5000);
}

// A fetch still open when the user suggests is ended; the suggestion goes out all the same
// and the feed is fetched anew after it.
void TestDirectoryClientExchange::suggestionWhileAFetchIsOpen()
{
    ScriptedServer directory(53);
    ScriptedServer feed(54);
    QVERIFY(directory.isListening());
    QVERIFY(feed.isListening());
    directory.respond({"HTTP/1.0 200 OK\r\n\r\nadded"});
    feed.respond({Header + "<rss><channel><title>Slow news</title>"
                           "<item><title>A</title></item></channel></rss>"});

    TestReader reader(directoryAt(directory), true);
    MainWindow &window = reader.window;
    TestPlatform &tp = reader.tp;
    QVERIFY(reader.workDirReady());
    reader.fetch(QStringLiteral("http://127.0.0.54/slow.xml"));
    QTRY_COMPARE_WITH_TIMEOUT(Entries(window), QStringList{"...A"}, 5000);
    // From now on the feed sends the start of a channel and keeps the connection open, so the next
    // fetch cannot complete.
    feed.respondAndStayOpen({Header + "<rss><channel>"});
    reader.session.fetch();
    // Waits until the server has the request, so the click below meets an exchange that is under
    // way and not one still connecting.
    QTRY_COMPARE_WITH_TIMEOUT(feed.requests.size(), 2, 5000);
    QVERIFY(!reader.finished());

    Ui(window).suggestButton->click();

    QTRY_COMPARE_WITH_TIMEOUT(tp.messages, QStringList{"Wirelark|Thank you for your submission!"},
                              5000);
    QCOMPARE(directory.requests.size(), 1);
    // The title comes from the first, complete read, since the open answer never got as far as
    // one. D stays empty because that channel had no description.
    QCOMPARE(requestLine(directory.requests.at(0)),
             QByteArray("GET /feedadd.php?T=Slow%20news&D="
                        "&L=http%3A%2F%2F127.0.0.54%2Fslow.xml HTTP/1.1"));
    // The third request is the return to the feed. It meets the same unfinished answer, so only
    // its arrival is checked, not the entries.
    QTRY_COMPARE_WITH_TIMEOUT(feed.requests.size(), 3, 5000);
}

void TestDirectoryClientExchange::failedSuggestionSaysWhy_data()
{
    QTest::addColumn<int>("hostByte");
    QTest::addColumn<QByteArray>("answer"); // empty: nothing listens there
    // When true, the answer is a lone status line: no blank line ends the headers and the
    // connection is kept, so neither an end nor an error reaches the reader.
    QTest::addColumn<bool>("staysOpen");
    QTest::addColumn<QString>("message");

    QTest::newRow("directory down")
        << 55 << QByteArray() << false
        << QStringLiteral("Cannot reach 127.0.0.55: connection refused");
    // The message names only the path; the query with title, description and address is left out.
    QTest::newRow("directory overloaded")
        << 56 << QByteArray("HTTP/1.0 503 Service Unavailable\r\n\r\nbusy") << false
        << QStringLiteral("127.0.0.56 answered 503 Service Unavailable for /feedadd.php");
    QTest::newRow("hourly limit")
        << 57
        << QByteArray("HTTP/1.0 429 Too Many Requests\r\n"
                      "Retry-After: 3600\r\n\r\nslow down")
        << false << QStringLiteral("127.0.0.57 answered 429 Too Many Requests for /feedadd.php");
    // Accepted and never answered: the reader stops waiting on its own.
    QTest::newRow("directory silent")
        << 58 << QByteArray("HTTP/1.0 200 OK\r\n") << true
        << QStringLiteral("The directory did not answer the suggestion.");
}

// A suggestion the directory did not take is never thanked for; the user's feed comes back.
void TestDirectoryClientExchange::failedSuggestionSaysWhy()
{
    QFETCH(int, hostByte);
    QFETCH(QByteArray, answer);
    QFETCH(bool, staysOpen);
    QFETCH(QString, message);

    // Stays null in the row with an empty answer, so the connection is refused. Declared out here
    // so that the server outlives the block that starts it.
    std::unique_ptr<ScriptedServer> directory;
    if (!answer.isEmpty()) {
        directory = std::make_unique<ScriptedServer>(hostByte);
        QVERIFY(directory->isListening());
        if (staysOpen)
            directory->respondAndStayOpen({answer});
        else
            directory->respond({answer});
    }
    ScriptedServer feed(59);
    QVERIFY(feed.isListening());
    feed.respond({Header + "<rss><channel><title>Mine</title><item><title>A</title></item>"
                           "</channel></rss>"});

    Settings settings;
    // Built from the number, because the refused row has no server to ask for its host: 55 gives
    // 127.0.0.55.
    settings.directoryHost = QStringLiteral("127.0.0.%1").arg(hostByte);
    TestReader reader(settings, true);
    QVERIFY(reader.workDirReady());
    Ui(reader.window).addressBox->setText(QStringLiteral("http://127.0.0.59/feed.xml"));
    reader.session.fetch();
    QTRY_COMPARE_WITH_TIMEOUT(Entries(reader.window), QStringList{"...A"}, 5000);

    Ui(reader.window).suggestButton->click();

    // The reader gives up on a silent directory after ten seconds.
    QTRY_COMPARE_WITH_TIMEOUT(reader.tp.messages, QStringList{"Wirelark|" + message}, 15000);
    // The box is checked without waiting: by the time the message is recorded, the user's address
    // has to be in place.
    QCOMPARE(Ui(reader.window).addressBox->text(), QStringLiteral("http://127.0.0.59/feed.xml"));
    QTRY_COMPARE_WITH_TIMEOUT(Entries(reader.window), QStringList{"...A"}, 5000);
}

QTEST_MAIN(TestDirectoryClientExchange)
#include "tst_directoryclientexchange.moc"
