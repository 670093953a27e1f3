// SPDX-License-Identifier: GPL-3.0-or-later
// The built wirelark-directory on loopback, asked with the reader's own request bytes and
// worked with its moderation commands, on SQLite or on a PostgreSQL the suite starts.

#include "directoryharness.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>
#include <atomic>
#include <csignal>
#include <thread>

using namespace harness;

namespace {

// One entry of a feed as ReadFeed leaves it. The texts are already decoded by the XML reader, so
// tests compare them with plain "&" and "<" and not with entities.
struct Item
{
    QString title;
    QString link;
    QString description;
};

// A feed after parsing. An empty `error` means the document was well formed to its end. With an
// error set, `items` still holds what was read before the fault, so a count of items alone does
// not show that the document was good.
struct Channel
{
    QString title;
    QString link;
    QList<Item> items;
    QString error;
};

// Reads an RSS 2.0 document as any feed reader would: it must be well formed.
Channel ReadFeed(const QByteArray &document)
{
    Channel channel;
    QXmlStreamReader xml(document);
    // Null until the first <item> opens, and this decides where a title or link goes: to the
    // channel before that, to the newest item afterwards. It is not reset when an item closes, so
    // the channel's own title and link have to stand before the first item.
    Item *item = nullptr;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == QLatin1String("item")) {
            channel.items.append(Item());
            // The pointer is taken anew after each append, because the list may move its items
            // when it grows and the old pointer would then dangle.
            item = &channel.items.last();
        } else if (xml.name() == QLatin1String("title")) {
            (item ? item->title : channel.title) = xml.readElementText();
        } else if (xml.name() == QLatin1String("link")) {
            (item ? item->link : channel.link) = xml.readElementText();
        } else if (xml.name() == QLatin1String("description") && item) {
            // The channel has a description of its own too. The test for `item` in the branch
            // above leaves it unread instead of writing through a null pointer.
            item->description = xml.readElementText();
        }
    }
    // An error also makes atEnd() true, so the loop above ends on a broken document and the reason
    // is picked up here.
    if (xml.hasError())
        channel.error = xml.errorString();
    return channel;
}

// Keeps the order of the document, so comparing the result with a list checks the sorting as well
// as the content. For /feedlist.xml the first title is the "+New in this directory" entry, which
// makes the size one more than the number of feeds listed.
QStringList TitlesOf(const Channel &channel)
{
    QStringList titles;
    for (const Item &item : channel.items)
        titles << item.title;
    return titles;
}

// Counts code points, where QString::size() counts UTF-16 units. A character outside the basic
// plane is two units but counts as one here, and "é" counts as one although it takes two bytes in
// UTF-8.
int CharacterCountOf(const QString &text)
{
    return int(text.toUcs4().size());
}

// Percent-encodes the UTF-8 bytes of a value, so that "&", "=" or a space inside it cannot end or
// split a query parameter. "Lamps, ships" becomes "Lamps%2C%20ships".
QString Encoded(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QString SuggestionPath(const QString &title, const QString &description, const QString &address)
{
    return QStringLiteral("/feedadd.php?T=") + Encoded(title) + QStringLiteral("&D=") +
           Encoded(description) + QStringLiteral("&L=") + Encoded(address);
}

// The tab-separated lines of a listing, split.
QList<QStringList> Table(const QString &out)
{
    // Empty lines are dropped, so the newline at the end of a listing makes no extra row and empty
    // output gives no rows. Empty fields between tabs are kept, so a column keeps its index even
    // when one before it is blank.
    QList<QStringList> rows;
    for (const QString &line : out.split(u'\n', Qt::SkipEmptyParts))
        rows << line.split(u'\t');
    return rows;
}

// Each path asked at once, each from a thread of its own; the answers in the same order.
std::vector<HttpAnswer> AtOnce(const DirectoryServer &server, const QStringList &paths)
{
    // Sized before a thread starts, so the vector does not move and each thread writes to an
    // element of its own. That is why no lock is needed.
    std::vector<HttpAnswer> answers(size_t(paths.size()));
    std::vector<std::thread> threads;
    threads.reserve(size_t(paths.size()));
    // The index is captured by value, since each thread must keep the one it was started with
    // while the loop goes on. The rest is captured by reference, which holds because the threads
    // are joined before this function returns.
    for (qsizetype i = 0; i < paths.size(); ++i)
        threads.emplace_back([&, i] { answers[size_t(i)] = server.get(paths[i]); });
    for (std::thread &thread : threads)
        thread.join();
    return answers;
}

// Votes by address, from the listing of pending suggestions.
QHash<QString, int> VotesByAddress(const QString &database)
{
    // In the listing of suggestions column 1 is the number of votes and column 5 the address.
    // value() gives an empty string for a row that is too short, where operator[] would be out of
    // range.
    QHash<QString, int> votes;
    for (const QStringList &row : Table(RunCommand(database, {QStringLiteral("suggestions")}).out))
        votes.insert(row.value(5), row.value(1).toInt());
    return votes;
}

// Makes a minimal OPML file with one outline per pair, in the order given. Titles and addresses go
// in as they are, without escaping, so callers must pass text free of "&", "<" and quotes.
QByteArray Opml(const QList<std::pair<QString, QString>> &feeds)
{
    QByteArray text = "<?xml version=\"1.0\"?>\n<opml version=\"2.0\"><head><title>t</title>"
                      "</head><body>\n";
    for (const auto &[title, address] : feeds)
        text += "<outline type=\"rss\" text=\"" + title.toUtf8() + "\" xmlUrl=\"" +
                address.toUtf8() + "\"/>\n";
    return text + "</body></opml>\n";
}

} // namespace

// Each test drives the real programs from outside: DirectoryServer runs the server on a loopback
// address, get() and Exchange() send it requests, and RunCommand() works on the same database from
// another process. Most checks compare what these two ways show. Tests take a database from
// freshDatabase(), so their ids start at 1 and they do not see each other's feeds. The tables of
// requests are the exception: they share one server to save a start per row. A change made by a
// command reaches a running server with a delay, so those checks poll.
class TestDirectoryServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void readerAddresses();
    void listOrderAndSize();
    // Qt Test calls a slot named with "_data" before the slot of the same name and then runs that
    // slot once for each row. The two names have to stay in step, or the rows are not found.
    void badSuggestions_data();
    void badSuggestions();
    void methodsPathsAndSizes_data();
    void methodsPathsAndSizes();
    void hostileRequests_data();
    void hostileRequests();
    void moderation();
    void opmlRoundTrip();
    void badOpml_data();
    void badOpml();
    void approveAll();
    void twoInstances();
    void killedAtAnyMoment();
    void concurrentSuggestions_data();
    void concurrentSuggestions();
    void storageFaults_data();
    void storageFaults();
    void startRace();
    void operatorLimits_data();
    void operatorLimits();
    void terminalEscapes();
    void hostsInLinks();
    void badSettings_data();
    void badSettings();

private:
    // Gives the address of a database that no earlier call has handed out. On PostgreSQL it is
    // empty when the database could not be created, so callers check it before use.
    QString freshDatabase();
    // The pointer stays owned by the suite and is null when the server did not start. Callers
    // verify it first.
    DirectoryServer *shared();
    // Tests run one after the other, so an offset can be used again once the earlier server is
    // gone. Offset 3 is the exception: the shared server holds that address until the end of the
    // run. With a base of 120 it is 127.0.0.123.
    QString host(int offset) const { return QStringLiteral("127.0.0.%1").arg(hostBase + offset); }
    // The servers under concurrent load: 230 to 234 for SQLite, 235 to 239 for PostgreSQL.
    QString loadHost(int offset) const
    {
        // These addresses do not depend on hostBase. The two ranges keep an SQLite run and a
        // PostgreSQL run apart when both are under load at once.
        return QStringLiteral("127.0.0.%1").arg((postgresql ? 235 : 230) + offset);
    }
    // Returns the full path of the written file, or an empty string when it could not be opened or
    // written whole.
    QString writeFile(const QString &name, const QByteArray &content);

    bool postgresql = false;
    int hostBase = 120;
    // Counts the databases handed out and makes their names. It only goes up, so a name does not
    // come back within a run.
    int databases = 0;
    // Stays null on SQLite; code that reaches for it must have looked at `postgresql` first.
    std::unique_ptr<Postgres> postgres;
    std::unique_ptr<DirectoryServer> sharedServer;
    // Set by shared() along with the server. A test that reads this database with a command has to
    // call shared() before it.
    QString sharedDatabase;
    // Holds the SQLite databases from freshDatabase() and the files from writeFile(). The folder
    // is removed with the suite object, after cleanupTestCase() has ended the servers that may use
    // it.
    QTemporaryDir files;
};

void TestDirectoryServer::initTestCase()
{
    // Any other value, or none, selects SQLite.
    postgresql = qEnvironmentVariable("WIRELARK_TEST_DATABASE") == QLatin1String("postgresql");
    // Replaces the default of the field. A variable that is missing or not a number reads as 0 and
    // fails the range check below, so the suite runs only when a base is set; after a failure in
    // initTestCase() Qt Test runs no test function.
    hostBase = qEnvironmentVariableIntValue("WIRELARK_TEST_HOST_BASE");
    QVERIFY(hostBase >= 1 && hostBase <= 250);
    QVERIFY(files.isValid());
    if (postgresql) {
        postgres = std::make_unique<Postgres>();
        QString error;
        QVERIFY2(postgres->start(&error), qPrintable(error));
    }
}

void TestDirectoryServer::cleanupTestCase()
{
    // The order matters: the shared server may have its database on this PostgreSQL, so it is
    // ended first and not left talking to a database that is going away.
    sharedServer.reset();
    postgres.reset();
}

QString TestDirectoryServer::freshDatabase()
{
    // The counter is raised before use, so the names run directory1, directory2 and so on. For
    // SQLite only the address is made here; the file appears when a command or a server first
    // opens it.
    const QString name = QStringLiteral("directory%1").arg(++databases);
    if (!postgresql)
        return QStringLiteral("sqlite:") + files.filePath(name + QStringLiteral(".db"));
    QString error;
    const QString address = postgres->createDatabase(name, &error);
    // The reason is printed here because the caller sees only an empty address and can merely
    // report that its check failed.
    if (address.isEmpty())
        qWarning("%s", qPrintable(error));
    return address;
}

// One server for the tables of requests.
DirectoryServer *TestDirectoryServer::shared()
{
    // Started on the first call and then kept, so the rows of several tables do not each pay for a
    // start.
    if (!sharedServer) {
        sharedDatabase = freshDatabase();
        sharedServer = std::make_unique<DirectoryServer>(host(3), 80, sharedDatabase);
        QString error;
        if (!sharedServer->start(&error)) {
            qWarning("%s", qPrintable(error));
            // Clearing the pointer turns the failure into a null result and lets the next call try
            // again, with another fresh database.
            sharedServer.reset();
        }
    }
    return sharedServer.get();
}

QString TestDirectoryServer::writeFile(const QString &name, const QByteArray &content)
{
    // Opening for writing empties a file that is already there, so rows can reuse one name. The
    // data is flushed and the file closed when `file` goes out of scope, before the caller hands
    // the path to a command.
    QFile file(files.filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return {};
    return file.fileName();
}

// Follows one feed through its whole life as a reader meets it: listed, suggested, voted for,
// approved and shown. The answers over HTTP, the listings of the commands and the log are held
// against each other at each stage.
void TestDirectoryServer::readerAddresses()
{
    const QString database = freshDatabase();
    QVERIFY(!database.isEmpty());
    // Added before the server starts, so the very first list must already hold it. The title
    // carries "&" and "<" to show that they are escaped in the XML.
    CommandResult added =
        RunCommand(database, {QStringLiteral("add"), QStringLiteral("http://news.example/feed.xml"),
                              QStringLiteral("--title"), QStringLiteral("Harbour & <news>"),
                              QStringLiteral("--description"), QStringLiteral("Ships and tides")});
    QCOMPARE(added.exitCode, 0);
    // The command prints the id of the new feed and nothing else. Ids in a fresh database start at
    // 1.
    QCOMPARE(added.out, QStringLiteral("1\n"));

    DirectoryServer server(host(0), 80, database,
                           {QStringLiteral("--title"), QStringLiteral("Our directory"),
                            QStringLiteral("--description"), QStringLiteral("Feeds we read")});
    QString error;
    QVERIFY2(server.start(&error), qPrintable(error));

    // The list request: a short text, the connection closed after it.
    HttpAnswer visit = server.get(QStringLiteral("/feedlist.php"));
    QCOMPARE(visit.status, 200);
    QVERIFY(visit.head.startsWith("HTTP/1.0 200 OK\r\n"));
    QVERIFY(visit.closedByServer);
    QVERIFY(!visit.body.trimmed().isEmpty());

    // The list: RSS 2.0 that the reader's parser and any XML reader take.
    HttpAnswer list = server.get(QStringLiteral("/feedlist.xml"));
    QCOMPARE(list.status, 200);
    QVERIFY(list.closedByServer);
    QVERIFY(list.head.contains("Content-Type: application/rss+xml; charset=utf-8"));
    QVERIFY(list.body.contains("<rss version=\"2.0\">"));
    const Channel channel = ReadFeed(list.body);
    QVERIFY2(channel.error.isEmpty(), qPrintable(channel.error));
    QCOMPARE(channel.title, QStringLiteral("Our directory"));
    QCOMPARE(channel.link, QStringLiteral("http://") + server.host + u'/');
    // The listed title gets a "+" in front. It comes back with "&" and "<news>" intact only if the
    // server escaped them, since ReadFeed decodes entities. "+New in this directory" stands first
    // and is not sorted among the feeds.
    QCOMPARE(TitlesOf(channel), (QStringList{QStringLiteral("+New in this directory"),
                                             QStringLiteral("+Harbour & <news>")}));
    QCOMPARE(channel.items[0].link, QStringLiteral("http://") + server.host + "/new.xml");
    QCOMPARE(channel.items[1].link, QStringLiteral("http://news.example/feed.xml"));
    QCOMPARE(channel.items[1].description, QStringLiteral("Ships and tides"));

    // A suggestion waits; the same feed suggested again is one more vote.
    const QString suggestion =
        SuggestionPath(QStringLiteral("LIGHTHOUSE BLOG"), QStringLiteral("Lamps, ships"),
                       QStringLiteral("https://light.example/rss"));
    // The same request sent twice: both are accepted, and the second adds a vote instead of a
    // second row.
    QCOMPARE(server.get(suggestion).status, 200);
    QCOMPARE(server.get(suggestion).status, 200);
    QList<QStringList> pending = Table(RunCommand(database, {QStringLiteral("suggestions")}).out);
    // One row with six columns: 0 is the id used by approve and reject, 1 the votes, 2 a time in
    // ISO format, 4 the title and 5 the address. Two requests for one address must give a vote
    // count of 2 here.
    QCOMPARE(pending.size(), 1);
    QCOMPARE(pending[0].size(), 6);
    QCOMPARE(pending[0][1], QStringLiteral("2"));
    QVERIFY(QDateTime::fromString(pending[0][2], Qt::ISODate).isValid());
    QCOMPARE(pending[0].mid(4), (QStringList{QStringLiteral("LIGHTHOUSE BLOG"),
                                             QStringLiteral("https://light.example/rss")}));
    // A listed feed suggested again stays listed and is not pending.
    QCOMPARE(server
                 .get(SuggestionPath(QStringLiteral("x"), QString(),
                                     QStringLiteral("http://news.example/feed.xml")))
                 .status,
             200);
    QCOMPARE(Table(RunCommand(database, {QStringLiteral("suggestions")}).out).size(), 1);

    // Approved, it shows in the list and first in the feed of new arrivals.
    QCOMPARE(RunCommand(database, {QStringLiteral("approve"), pending[0][0]}).exitCode, 0);
    // The approval comes from another process, so the running server may serve its earlier list
    // for a moment. The macro repeats the whole expression, with a new request each time, for up
    // to five seconds. Three titles are the "+New" entry and two feeds.
    QTRY_COMPARE_WITH_TIMEOUT(
        TitlesOf(ReadFeed(server.get(QStringLiteral("/feedlist.xml")).body)).size(), 3, 5000);
    // This feed holds arrivals only, without a "+New" entry, and the newest stands first: the
    // approved suggestion comes before the feed that was added at the start.
    const Channel newest = ReadFeed(server.get(QStringLiteral("/new.xml")).body);
    QVERIFY2(newest.error.isEmpty(), qPrintable(newest.error));
    QCOMPARE(TitlesOf(newest), (QStringList{QStringLiteral("+LIGHTHOUSE BLOG"),
                                            QStringLiteral("+Harbour & <news>")}));

    // HEAD: the head of the answer alone.
    HttpAnswer head =
        Exchange(server.host, server.port,
                 "HEAD http://" + server.host.toUtf8() + "/feedlist.xml HTTP/1.0\r\n\r\n");
    QCOMPARE(head.status, 200);
    QVERIFY(head.body.isEmpty());
    // The length named for a HEAD must be that of the body a GET would bring, so it is taken from
    // a real GET.
    const QByteArray length =
        "Content-Length: " +
        QByteArray::number(server.get(QStringLiteral("/feedlist.xml")).body.size());
    QVERIFY(head.head.contains(length));

    // One log line per request, nothing of the values beyond the path.
    const QRegularExpression suggestionLine(
        QStringLiteral("\\n\\S+Z 127\\.0\\.0\\.\\d+ GET /feedadd\\.php 200 \\d+ [0-9.]+ms\\n"));
    // The line reaches the test through the output of another process and may come a little after
    // the answer, hence the polling.
    QTRY_VERIFY_WITH_TIMEOUT(server.log().contains(suggestionLine), 5000);
    QCOMPARE(server.stop(), 0);
    // Read again after the server has stopped. Only the complete log can show that the suggested
    // title and address were not written at some point.
    const QString log = server.log();
    QVERIFY(log.contains(QStringLiteral("stopping")));
    QVERIFY(!log.contains(QStringLiteral("LIGHTHOUSE")));
    QVERIFY(!log.contains(QStringLiteral("light.example")));
}

void TestDirectoryServer::listOrderAndSize()
{
    const QString database = freshDatabase();
    QVERIFY(!database.isEmpty());
    // More feeds than the list holds, their titles in no order and of mixed case.
    QList<std::pair<QString, QString>> feeds;
    // 7919 shares no factor with 520, so the products modulo 520 go through each key from 0 to 519
    // once, in a scattered order: i = 0, 1, 2 give keys 0, 119, 238.
    for (int i = 0; i < 520; ++i) {
        const int key = (i * 7919) % 520;
        // Odd keys get a small "feed" and even keys a capital "Feed", so a sort that minds the
        // case would put half the titles ahead of the rest. Padding to three digits makes the
        // order of the text the order of the numbers.
        const QString title = (key % 2 ? QStringLiteral("feed %1") : QStringLiteral("Feed %1"))
                                  .arg(key, 3, 10, QLatin1Char('0'));
        // The address comes from `i` and not from the key, so sorting by address or by order of
        // import would not give the expected list.
        feeds.append({title, QStringLiteral("http://feeds.example/%1.xml").arg(i)});
    }
    const QString file = writeFile(QStringLiteral("many.opml"), Opml(feeds));
    const CommandResult imported = RunCommand(database, {QStringLiteral("import"), file});
    QCOMPARE(imported.exitCode, 0);

    DirectoryServer server(host(1), 80, database);
    QString error;
    QVERIFY2(server.start(&error), qPrintable(error));
    const Channel channel = ReadFeed(server.get(QStringLiteral("/feedlist.xml")).body);
    QVERIFY2(channel.error.isEmpty(), qPrintable(channel.error));
    // The limit of 500 includes the "+New" entry, so 499 feeds fit and 21 of the 520 are left out.
    QCOMPARE(channel.items.size(), 500);
    QCOMPARE(channel.items[0].title, QStringLiteral("+New in this directory"));
    // Item 0 is the "+New" entry, so item i must be the feed with key i - 1. The last one, item
    // 499, is "feed 498"; the feeds cut off are the last in the alphabet, 499 to 519.
    for (int i = 1; i < 500; ++i) {
        QCOMPARE(channel.items[i].title.toLower(),
                 QStringLiteral("+feed %1").arg(i - 1, 3, 10, QLatin1Char('0')));
    }
    QCOMPARE(ReadFeed(server.get(QStringLiteral("/new.xml")).body).items.size(), 50);
}

void TestDirectoryServer::badSuggestions_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("reason");

    // An address that is accepted by itself, so a row that adds it fails for its other parameter.
    // The name a.xml is also what badSuggestions() looks for in the stored suggestions.
    const QString good = QStringLiteral("L=http%3A%2F%2Ffeeds.example%2Fa.xml");
    // C3 opens a two-byte sequence and 28 is no continuation byte, so the percent-encoding is
    // right while the decoded bytes are not UTF-8.
    QTest::newRow("bad UTF-8 in T")
        << QStringLiteral("T=%C3%28&D=&") + good << 400 << QStringLiteral("T is not valid UTF-8");
    // The byte FF occurs nowhere in valid UTF-8.
    QTest::newRow("bad UTF-8 in L") << QStringLiteral("T=x&D=&L=http%3A%2F%2Ffeeds.example%2F%FF")
                                    << 400 << QStringLiteral("L is not valid UTF-8");
    QTest::newRow("missing L") << QStringLiteral("T=x&D=y") << 400
                               << QStringLiteral("L is missing");
    QTest::newRow("empty L") << QStringLiteral("T=x&D=y&L=") << 400
                             << QStringLiteral("L is missing");
    QTest::newRow("javascript: L") << QStringLiteral("T=x&D=y&L=javascript%3Aalert(1)") << 400
                                   << QStringLiteral("not an http or https address");
    QTest::newRow("ftp L") << QStringLiteral("T=x&D=y&L=ftp%3A%2F%2Ffeeds.example%2Fa") << 400
                           << QStringLiteral("not an http or https address");
    // The scheme is right, but nothing stands between the second and the third slash, so there is
    // no host.
    QTest::newRow("L without host") << QStringLiteral("T=x&D=y&L=http%3A%2F%2F%2Fa.xml") << 400
                                    << QStringLiteral("not an http or https address");
    QTest::newRow("T too long") << QStringLiteral("T=") + QString(201, u'x') + u'&' + good << 400
                                << QStringLiteral("T is longer than 200 characters");
    QTest::newRow("D too long") << QStringLiteral("D=") + QString(2001, u'x') + u'&' + good << 400
                                << QStringLiteral("D is longer than 2000 characters");
    QTest::newRow("L too long") << QStringLiteral("L=http%3A%2F%2Ffeeds.example%2F") +
                                       QString(2049 - 20, u'a')
                                << 400 << QStringLiteral("L is longer than 2048 bytes");
    // At the limits, and with two-byte characters counted as one.
    QTest::newRow("T and D at their limits")
        << QStringLiteral("T=") + QStringLiteral("%C3%A9").repeated(200) + QStringLiteral("&D=") +
               QString(2000, u'y') + u'&' + good
        << 200 << QString();
    // The query is the good one. What makes it fail is the suggestion that badSuggestions() sends
    // ahead of it for this status.
    QTest::newRow("over the hourly limit") << good << 429 << QStringLiteral("too many");
}

// Each row gets its own database and server, because the allowance of one suggestion an hour would
// otherwise be used up by an earlier row.
void TestDirectoryServer::badSuggestions()
{
    QFETCH(QString, query);
    QFETCH(int, status);
    QFETCH(QString, reason);

    const QString database = freshDatabase();
    QVERIFY(!database.isEmpty());
    DirectoryServer server(host(2), 80, database,
                           {QStringLiteral("--hourly-limit"), QStringLiteral("1")});
    QString error;
    QVERIFY2(server.start(&error), qPrintable(error));
    // This one takes the whole hourly allowance, so the suggestion of the row is the second within
    // the hour.
    if (status == 429) {
        QCOMPARE(server
                     .get(SuggestionPath(QStringLiteral("first"), QString(),
                                         QStringLiteral("http://feeds.example/first.xml")))
                     .status,
                 200);
    }
    const HttpAnswer answer = server.get(QStringLiteral("/feedadd.php?") + query);
    QCOMPARE(answer.status, status);
    if (status != 200) {
        QVERIFY2(answer.body.contains(reason.toUtf8()), answer.body.constData());
        // The refusal is a single line of text, ended by its newline.
        QCOMPARE(answer.body.count('\n'), 1);
    }
    const QString stored = RunCommand(database, {QStringLiteral("suggestions")}).out;
    // After a 429 the one stored row is the suggestion sent first. The next check makes sure of
    // that: a.xml may only be stored when the row was answered 200.
    QCOMPARE(Table(stored).size(), status == 200 || status == 429 ? 1 : 0);
    QVERIFY(!stored.contains(QStringLiteral("a.xml")) || status == 200);
}

void TestDirectoryServer::methodsPathsAndSizes_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("status");

    QTest::newRow("POST") << QByteArray("POST http://h/feedadd.php HTTP/1.0\r\n"
                                        "Content-Length: 3\r\n\r\nT=x")
                          << 405;
    // A method other than GET or HEAD is refused even on a page that exists, whether the address
    // in the request line is a full one, as in the POST row, or a bare path, as here.
    QTest::newRow("DELETE") << QByteArray("DELETE /feedlist.xml HTTP/1.1\r\nHost: h\r\n\r\n")
                            << 405;
    QTest::newRow("other path") << ReaderRequest(QStringLiteral("http://h/index.html")) << 404;
    // A page matches by its whole path, not by its beginning.
    QTest::newRow("path below a page")
        << ReaderRequest(QStringLiteral("http://h/feedlist.xml/x")) << 404;
    // The reader sends a full address in the request line; a proxy in front passes on the bare
    // path and a Host header. Both forms have to lead to the same page.
    QTest::newRow("path from a proxy")
        << QByteArray("GET /feedlist.php HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n") << 200;
    QTest::newRow("address without scheme")
        << ReaderRequest(QStringLiteral("h/feedlist.php")) << 200;
    // The 8200 letters alone exceed 8 KB, which is 8192 bytes. A request line that is too long has
    // a status of its own, 414, apart from the 431 for headers.
    QTest::newRow("request line over 8 KB")
        << ReaderRequest(QStringLiteral("http://h/") + QString(8200, u'a')) << 414;
    QTest::newRow("header block over 8 KB")
        << QByteArray("GET /feedlist.php HTTP/1.0\r\nX-Filler: " + QByteArray(8200, 'a') +
                      "\r\n\r\n")
        << 431;
    // With its request line and line ends this request is 7942 bytes, below 8192. Together with
    // the row above it pins the limit from both sides.
    QTest::newRow("header block at 8 KB less a little")
        << QByteArray("GET /feedlist.php HTTP/1.0\r\nX-Filler: " + QByteArray(7900, 'a') +
                      "\r\n\r\n")
        << 200;
    QTest::newRow("not HTTP") << QByteArray("HELLO\r\n\r\n") << 400;
}

void TestDirectoryServer::methodsPathsAndSizes()
{
    QFETCH(QByteArray, request);
    QFETCH(int, status);

    DirectoryServer *server = shared();
    QVERIFY(server);
    const HttpAnswer answer = Exchange(server->host, server->port, request);
    QCOMPARE(answer.status, status);
    QVERIFY(answer.closedByServer);
    // HTTP asks that a 405 name the methods that are allowed.
    if (status == 405)
        QVERIFY(answer.head.contains("\r\nAllow: GET, HEAD"));
}

void TestDirectoryServer::hostileRequests_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("status");

    // What a proxy in front might take for a body, here a second request that must not be
    // answered or stored.
    const QByteArray hidden =
        "GET /feedadd.php?T=x&L=http%3A%2F%2Fsmuggled.example%2F HTTP/1.1\r\nHost: h\r\n\r\n";
    // Ends after the Host line without the blank line that closes the headers, so that each row
    // can add its own fields and then close them. It already has one Host, which the row with two
    // Host headers relies on.
    const QByteArray start = "GET /feedlist.php HTTP/1.1\r\nHost: h\r\n";
    QTest::newRow("Transfer-Encoding gzip")
        << start + "Transfer-Encoding: gzip\r\n\r\n" + hidden << 400;
    QTest::newRow("Transfer-Encoding identity")
        << start + "Transfer-Encoding: identity\r\n\r\n" + hidden << 400;
    QTest::newRow("chunked, then identity")
        << start + "Transfer-Encoding: chunked, identity\r\n\r\n" + hidden << 400;
    // This is a complete and correct chunked body: the size in hexadecimal, the data and the empty
    // last chunk. It is refused all the same, since the server takes no Transfer-Encoding at all
    // in these rows.
    QTest::newRow("chunked") << start + "Transfer-Encoding: chunked\r\n\r\n" +
                                    QByteArray::number(hidden.size(), 16) + "\r\n" + hidden +
                                    "\r\n0\r\n\r\n"
                             << 400;
    QTest::newRow("length and chunked")
        << start + "Content-Length: " + QByteArray::number(hidden.size()) +
               "\r\nTransfer-Encoding: chunked\r\n\r\n" + hidden
        << 400;
    // By the first length the bytes that follow are a new request, by the second they are a body.
    // Two programs that choose differently would disagree on where the request ends, so neither
    // length is taken.
    QTest::newRow("two lengths") << start + "Content-Length: 0\r\nContent-Length: " +
                                        QByteArray::number(hidden.size()) + "\r\n\r\n" + hidden
                                 << 400;
    // HTTP/1.1 requires a Host header. The HTTP/1.0 rows of methodsPathsAndSizes() go without one
    // and are answered.
    QTest::newRow("HTTP/1.1 without Host")
        << QByteArray("GET /feedlist.php HTTP/1.1\r\n\r\n") + hidden << 400;
    QTest::newRow("two Host headers") << start + "Host: other\r\n\r\n" + hidden << 400;
    QTest::newRow("HTTP/1.0 with two Host headers")
        << QByteArray("GET /feedlist.php HTTP/1.0\r\nHost: a\r\nHost: b\r\n\r\n") << 400;
    // HEAD is answered for the list, but a suggestion changes the database, and a method meant
    // only for looking must not do that.
    QTest::newRow("HEAD of a suggestion")
        << QByteArray("HEAD http://h/feedadd.php?T=x&L=http%3A%2F%2Fhead.example%2F HTTP/1.0"
                      "\r\n\r\n")
        << 405;
}

void TestDirectoryServer::hostileRequests()
{
    QFETCH(QByteArray, request);
    QFETCH(int, status);

    DirectoryServer *server = shared();
    QVERIFY(server);
    const HttpAnswer answer = Exchange(server->host, server->port, request);
    QCOMPARE(answer.status, status);
    QVERIFY(answer.closedByServer);
    // Exchange() puts whatever follows the first blank line into the body, further answers
    // included. A status line in there would mean that the hidden request was answered too.
    QVERIFY2(!answer.body.contains("HTTP/1."), answer.body.constData());
    // Still serving, and nothing was stored.
    QCOMPARE(server->get(QStringLiteral("/feedlist.xml")).status, 200);
    // The shared database must hold no suggestion from any row run so far. A new row in either of
    // the two tables on the shared server that stores one would make the rows after it fail here.
    QCOMPARE(RunCommand(sharedDatabase, {QStringLiteral("suggestions")}).out, QString());
}

// Takes three suggestions through the commands and checks after each step which ids are pending
// and which are listed. The steps build on one another: the list of wrong uses at the end depends
// on the state they leave.
void TestDirectoryServer::moderation()
{
    const QString database = freshDatabase();
    QVERIFY(!database.isEmpty());
    DirectoryServer server(host(4), 80, database);
    QString error;
    QVERIFY2(server.start(&error), qPrintable(error));
    // Sent one after the other into a fresh database, so "one", "two" and "three" get the ids 1, 2
    // and 3 that the commands below use.
    for (const QString &name :
         {QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")}) {
        QCOMPARE(server
                     .get(SuggestionPath(name.toUpper(), QString(),
                                         QStringLiteral("http://feeds.example/") + name))
                     .status,
                 200);
    }
    auto run = [&](const QStringList &arguments) {
        return RunCommand(database, arguments);
    };

    QCOMPARE(Table(run({QStringLiteral("suggestions")}).out).size(), 3);
    // The title given here replaces the suggested "ONE". Its tab has to come back as a space,
    // because a tab inside a title would break the columns of the listing.
    QCOMPARE(run({QStringLiteral("approve"), QStringLiteral("1"), QStringLiteral("--title"),
                  QStringLiteral("First\tfeed")})
                 .exitCode,
             0);
    QCOMPARE(run({QStringLiteral("reject"), QStringLiteral("2")}).exitCode, 0);
    const QList<QStringList> left = Table(run({QStringLiteral("suggestions")}).out);
    QCOMPARE(left.size(), 1);
    // The ids are not renumbered: with 1 approved and 2 rejected, the one left is still 3.
    QCOMPARE(left[0][0], QStringLiteral("3"));
    QCOMPARE(Table(run({QStringLiteral("feeds")}).out),
             (QList<QStringList>{{QStringLiteral("1"), QStringLiteral("First feed"),
                                  QStringLiteral("http://feeds.example/one")}}));

    // add lists at once; an address already listed is refused, a pending one is approved.
    QCOMPARE(run({QStringLiteral("add"), QStringLiteral("http://feeds.example/four"),
                  QStringLiteral("--title"), QStringLiteral("Four")})
                 .out,
             QStringLiteral("4\n"));
    // The address is pending as number 3, so it is listed under that id with the title given here,
    // and no second entry is made.
    QCOMPARE(run({QStringLiteral("add"), QStringLiteral("http://feeds.example/three"),
                  QStringLiteral("--title"), QStringLiteral("Three")})
                 .out,
             QStringLiteral("3\n"));
    QVERIFY(run({QStringLiteral("suggestions")}).out.isEmpty());
    QCOMPARE(run({QStringLiteral("remove"), QStringLiteral("4")}).exitCode, 0);
    QCOMPARE(Table(run({QStringLiteral("feeds")}).out).size(), 2);

    // The server sees all of it.
    QTRY_COMPARE_WITH_TIMEOUT(
        TitlesOf(ReadFeed(server.get(QStringLiteral("/feedlist.xml")).body)),
        (QStringList{QStringLiteral("+New in this directory"), QStringLiteral("+First feed"),
                     QStringLiteral("+Three")}),
        5000);

    // Every wrong use: one line on stderr, exit status 1, nothing changed.
    const QList<QStringList> wrong = {
        {QStringLiteral("approve"), QStringLiteral("abc")},
        {QStringLiteral("approve"), QStringLiteral("99")},
        {QStringLiteral("approve"), QStringLiteral("1")}, // listed, not pending
        {QStringLiteral("reject"), QStringLiteral("1")},
        {QStringLiteral("remove"), QStringLiteral("0")},
        {QStringLiteral("remove"), QStringLiteral("4")},
        {QStringLiteral("add"), QStringLiteral("http://feeds.example/one"),
         QStringLiteral("--title"), QStringLiteral("Again")},
        {QStringLiteral("add"), QStringLiteral("javascript:x"), QStringLiteral("--title"),
         QStringLiteral("Bad")},
        {QStringLiteral("add"), QStringLiteral("http://feeds.example/five")},
        {QStringLiteral("import"), files.filePath(QStringLiteral("missing.opml"))},
    };
    // By now 1 and 3 are listed, 2 is rejected and 4 is removed. So approving or rejecting 1 fails
    // because it is not pending, and removing 4 fails because it is gone.
    for (const QStringList &arguments : wrong) {
        const CommandResult result = run(arguments);
        QVERIFY2(result.exitCode == 1, qPrintable(arguments.join(u' ')));
        QCOMPARE(result.err.count(u'\n'), 1);
        // Standard output must stay empty, so that a script reading an id from it cannot take an
        // error for one.
        QVERIFY(result.out.isEmpty());
    }
    QCOMPARE(Table(run({QStringLiteral("feeds")}).out).size(), 2);
}

// Imports a file that has a folder, two good feeds, an address of another scheme and a repeated
// feed, exports the result, and imports that into a second database.
void TestDirectoryServer::opmlRoundTrip()
{
    const QString database = freshDatabase();
    QVERIFY(!database.isEmpty());
    const QString file = writeFile(
        QStringLiteral("feeds.opml"),
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<opml version=\"2.0\"><head><title>Mine</title></head><body>\n"
        "<outline text=\"News\">\n"
        "  <outline type=\"rss\" text=\"Harbour &amp; ships\" xmlUrl=\"http://a.example/rss\""
        " description=\"Tides &lt;daily&gt;\"/>\n"
        "  <outline type=\"rss\" text=\"t\" title=\"Caf\xc3\xa9 notes\" "
        "xmlUrl=\"https://b.example/feed?x=1&amp;y=2\"/>\n"
        "</outline>\n"
        "<outline type=\"rss\" text=\"Bad\" xmlUrl=\"file:///etc/passwd\"/>\n"
        "<outline type=\"rss\" text=\"Twice\" xmlUrl=\"http://a.example/rss\"/>\n"
        "</body></opml>\n");
    const CommandResult imported = RunCommand(database, {QStringLiteral("import"), file});
    // Entries that cannot be used do not make the import fail; they are only counted. Compare
    // badOpml(), where the document itself is wrong.
    QCOMPARE(imported.exitCode, 0);
    QCOMPARE(imported.out, QStringLiteral("listed 2, already listed 1, unusable 1\n"));

    const CommandResult exported = RunCommand(database, {QStringLiteral("export")});
    QCOMPARE(exported.exitCode, 0);
    QXmlStreamReader xml(exported.out);
    QStringList outlines;
    QString version;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("opml"))
            version = xml.attributes().value(QLatin1String("version")).toString();
        if (xml.isStartElement() && xml.name() == QLatin1String("outline")) {
            const auto a = xml.attributes();
            outlines << a.value(QLatin1String("type")).toString() + u'|' +
                            a.value(QLatin1String("text")).toString() + u'|' +
                            a.value(QLatin1String("xmlUrl")).toString() + u'|' +
                            a.value(QLatin1String("description")).toString();
        }
    }
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    QCOMPARE(version, QStringLiteral("2.0"));
    // The folder is gone, its feeds stand at the top level, and the second feed shows that a title
    // attribute wins over text, which was only "t". The order is that of the import; by title the
    // Café entry would come first.
    QCOMPARE(outlines,
             (QStringList{QStringLiteral("rss|Harbour & ships|http://a.example/rss|Tides <daily>"),
                          QStringLiteral("rss|Café notes|https://b.example/feed?x=1&y=2|")}));

    // What one directory exports, another imports to the same list.
    const QString copy = freshDatabase();
    const QString exportFile = writeFile(QStringLiteral("export.opml"), exported.out.toUtf8());
    QCOMPARE(RunCommand(copy, {QStringLiteral("import"), exportFile}).exitCode, 0);
    // The listing has the ids in it, so equal output also means that both databases numbered the
    // feeds alike, which needs the export to keep their order.
    QCOMPARE(RunCommand(copy, {QStringLiteral("feeds")}).out,
             RunCommand(database, {QStringLiteral("feeds")}).out);
}

void TestDirectoryServer::badOpml_data()
{
    QTest::addColumn<QByteArray>("content");
    // The outline is never closed. It names a usable address ahead of the fault, so the check for
    // an empty list shows that nothing is kept from a file that breaks off later.
    QTest::newRow("not well formed")
        << QByteArray("<opml version=\"2.0\"><body><outline xmlUrl=\"http://a.example/\">"
                      "</body></opml>");
    // Well-formed XML, but its root element is that of a feed and not of an OPML list.
    QTest::newRow("not OPML") << QByteArray("<rss version=\"2.0\"><channel/></rss>");
    QTest::newRow("empty") << QByteArray();
}

void TestDirectoryServer::badOpml()
{
    QFETCH(QByteArray, content);
    const QString database = freshDatabase();
    QVERIFY(!database.isEmpty());
    // Writing nothing counts as written whole, so the empty row still gets the path of an existing
    // file and tests its content, not a missing file.
    const QString file = writeFile(QStringLiteral("bad.opml"), content);
    const CommandResult result = RunCommand(database, {QStringLiteral("import"), file});
    QCOMPARE(result.exitCode, 1);
    QCOMPARE(result.err.count(u'\n'), 1);
    QVERIFY(RunCommand(database, {QStringLiteral("feeds")}).out.isEmpty());
}

void TestDirectoryServer::approveAll()
{
    const QString database = freshDatabase();
    QVERIFY(!database.isEmpty());
    DirectoryServer server(host(5), 80, database, {QStringLiteral("--approve-all")});
    QString error;
    QVERIFY2(server.start(&error), qPrintable(error));
    QCOMPARE(server
                 .get(SuggestionPath(QStringLiteral("TEAM NEWS"), QStringLiteral("Ours"),
                                     QStringLiteral("http://team.example/rss")))
                 .status,
             200);
    // With --approve-all the suggestion does not wait: it is absent from the pending ones and
    // listed directly.
    QVERIFY(RunCommand(database, {QStringLiteral("suggestions")}).out.isEmpty());
    // No polling here, unlike after a command. The server took the change itself and must show it
    // on the next request.
    QCOMPARE(TitlesOf(ReadFeed(server.get(QStringLiteral("/feedlist.xml")).body)),
             (QStringList{QStringLiteral("+New in this directory"), QStringLiteral("+TEAM NEWS")}));
}

void TestDirectoryServer::twoInstances()
{
    // Two processes on two addresses share one database.
    const QString database = freshDatabase();
    QVERIFY(!database.isEmpty());
    DirectoryServer first(host(6), 80, database);
    DirectoryServer second(host(7), 80, database);
    QString error;
    QVERIFY2(first.start(&error), qPrintable(error));
    QVERIFY2(second.start(&error), qPrintable(error));
    // Only the "+New" entry. Asking now makes sure that the second server has served an empty list
    // before the change, so the later check proves that it noticed one.
    QCOMPARE(TitlesOf(ReadFeed(second.get(QStringLiteral("/feedlist.xml")).body)).size(), 1);

    QCOMPARE(first
                 .get(SuggestionPath(QStringLiteral("SHARED"), QString(),
                                     QStringLiteral("http://shared.example/rss")))
                 .status,
             200);
    const QList<QStringList> pending =
        Table(RunCommand(database, {QStringLiteral("suggestions")}).out);
    QCOMPARE(pending.size(), 1);
    QCOMPARE(RunCommand(database, {QStringLiteral("approve"), pending[0][0]}).exitCode, 0);
    // Neither the suggestion nor the approval went through the second server, so it can learn of
    // them only from the database.
    QTRY_COMPARE_WITH_TIMEOUT(
        TitlesOf(ReadFeed(second.get(QStringLiteral("/feedlist.xml")).body)),
        (QStringList{QStringLiteral("+New in this directory"), QStringLiteral("+SHARED")}), 5000);
}

// Suggests feeds one after another until a SIGKILL hits at a random moment, three times on the
// same database, and then checks that each suggestion answered 200 is stored. The second and third
// servers also have to start on what the killed one left.
void TestDirectoryServer::killedAtAnyMoment()
{
    const QString database = freshDatabase();
    QVERIFY(!database.isEmpty());
    QStringList answered;
    int sent = 0;
    for (int round = 0; round < 3; ++round) {
        // An hourly limit of 0 means none. All requests come from one machine and would otherwise
        // soon be answered 429.
        DirectoryServer server(host(8), 80, database,
                               {QStringLiteral("--hourly-limit"), QStringLiteral("0")});
        QString error;
        QVERIFY2(server.start(&error), qPrintable(error));
        std::atomic<bool> killed = false;
        const qint64 pid = server.pid();
        // Between 100 and 599 ms, different in each round, so the kill falls at different points
        // of the work.
        const int delay = QRandomGenerator::global()->bounded(100, 600);
        std::thread killer([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            ::kill(pid_t(pid), SIGKILL);
            killed = true;
        });
        // Bounded by the kill, which comes within a second.
        for (int i = 0; i < 2000 && !killed; ++i) {
            const QString address = QStringLiteral("http://kill.example/%1").arg(sent++);
            const HttpAnswer answer =
                server.get(SuggestionPath(QStringLiteral("K"), QString(), address));
            // Only a 200 promises that the suggestion is stored. A request cut off by the kill may
            // or may not have been saved, so it is not recorded.
            if (answer.status == 200)
                answered << address;
        }
        // Joined inside the round, because the thread uses `killed`, `pid` and `delay`, which end
        // with it.
        killer.join();
        server.kill();
    }
    // Without some answered suggestions the check below would pass with nothing to compare.
    QVERIFY(answered.size() > 3);
    const QString stored = RunCommand(database, {QStringLiteral("suggestions")}).out;
    QStringList storedAddresses;
    for (const QStringList &row : Table(stored))
        storedAddresses << row.value(5);
    // Checked in one direction only. A suggestion may have been stored just before the kill
    // without its answer getting out, so extra rows are allowed.
    for (const QString &address : answered)
        QVERIFY2(storedAddresses.contains(address), qPrintable(address));
}

void TestDirectoryServer::concurrentSuggestions_data()
{
    QTest::addColumn<bool>("killed");
    QTest::newRow("all answered") << false;
    QTest::newRow("killed while they come") << true;
}

void TestDirectoryServer::concurrentSuggestions()
{
    // Suggestions that arrive together are committed together; each is answered only once
    // its group is on disk, so a SIGKILL loses none that was answered 200. Every other one
    // is a feed of its own, the rest votes for five shared ones, so a group holds several
    // votes for one address.
    QFETCH(bool, killed);
    const QString database = freshDatabase();
    QVERIFY(!database.isEmpty());
    // 24 clients with 40 requests each make 960 in a full round: 480 go to addresses of their own
    // and 480 are votes for the shared ones.
    constexpr int Clients = 24;
    constexpr int PerClient = 40;
    QHash<QString, int> sent;
    QHash<QString, int> answered;
    QList<int> refusals;
    // Guards `sent`, `answered` and `refusals`, which the client threads all write to.
    std::mutex counting;
    // The rounds share one database and the counts run on across them, so votes for the shared
    // addresses add up. The round number in the other addresses keeps those apart.
    const int rounds = killed ? 3 : 1;
    for (int round = 0; round < rounds; ++round) {
        DirectoryServer server(loadHost(0), 80, database,
                               {QStringLiteral("--hourly-limit"), QStringLiteral("0")});
        QString error;
        QVERIFY2(server.start(&error), qPrintable(error));
        std::atomic<bool> stop = false;
        std::vector<std::thread> clients;
        clients.reserve(Clients);
        for (int client = 0; client < Clients; ++client) {
            // The client number is captured by value, since the loop variable changes while the
            // threads run. The rest is captured by reference and lives until the threads are
            // joined at the end of the round.
            clients.emplace_back([&, client] {
                for (int i = 0; i < PerClient && !stop; ++i) {
                    // For odd i the remainder by 5 runs through 1, 3, 0, 2, 4, so each client
                    // votes four times for each of the five shared addresses. With 24 clients that
                    // makes 96 votes for each in a full round.
                    const QString address =
                        i % 2 ? QStringLiteral("http://group.example/shared/%1").arg(i % 5)
                              : QStringLiteral("http://group.example/%1/%2/%3")
                                    .arg(round)
                                    .arg(client)
                                    .arg(i);
                    const int status =
                        server.get(SuggestionPath(QStringLiteral("G"), QString(), address)).status;
                    // Taken after the answer has come. Holding the lock during the request would
                    // line the clients up, and no suggestions would arrive together.
                    const std::lock_guard lock(counting);
                    // Counted whether or not an answer came; a request cut off by the kill gives
                    // another status and is noted as a refusal.
                    ++sent[address];
                    if (status == 200)
                        ++answered[address];
                    else
                        refusals << status;
                }
            });
        }
        // Stays empty when nothing is killed. Joining a thread that was not started is an error,
        // hence the joinable() test below.
        std::thread killer;
        if (killed) {
            const int delay = QRandomGenerator::global()->bounded(200, 800);
            // `stop` is captured by reference, the delay and the process id by value. The flag is
            // raised only after the signal, so requests are still under way when it strikes.
            killer = std::thread([&stop, delay, pid = server.pid()] {
                std::this_thread::sleep_for(std::chrono::milliseconds(delay));
                ::kill(pid_t(pid), SIGKILL);
                stop = true;
            });
        }
        // The clients end by themselves, by their count or by the flag, so they are joined first.
        // If they finish before the delay is over, joining the killer still waits for the signal.
        for (std::thread &client : clients)
            client.join();
        if (killer.joinable())
            killer.join();
        if (killed)
            server.kill();
        else
            QCOMPARE(server.stop(), 0);
    }
    QVERIFY(!answered.isEmpty());
    const QHash<QString, int> votes = VotesByAddress(database);
    for (auto it = answered.cbegin(); it != answered.cend(); ++it) {
        // More votes than answers are allowed, since a group may have reached the disk without its
        // answers getting out. Fewer would mean that an answered vote was lost.
        QVERIFY2(votes.value(it.key()) >= it.value(),
                 qPrintable(it.key() + QStringLiteral(": %1 votes for %2 answered")
                                           .arg(votes.value(it.key()))
                                           .arg(it.value())));
    }
    // With no kill the match has to be exact: each request answered 200 and each vote counted
    // once. A group that counted several votes for one address as one would show here.
    if (!killed) {
        QCOMPARE(refusals, QList<int>());
        QCOMPARE(votes, sent);
    }
}

void TestDirectoryServer::storageFaults_data()
{
    QTest::addColumn<QString>("fault");
    // The names of the rows are also the values that storageFaults() compares with, so a change
    // here needs the same change there. "disk full" is the only one without a test of its own: it
    // is the last branch.
    for (const char *fault : {"read-only files", "read-only folder", "held write lock",
                              "database stopped", "disk full"})
        QTest::newRow(fault) << QString::fromLatin1(fault);
}

namespace {

// A program run to its end; its error output, or an empty string when it succeeded.
QString Run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    // Merged so that the messages on standard error are part of what readAll() returns.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // Also false when the program could not be started, for example because it is not installed.
    // The text returned is not empty then either, so callers see a failure and skip.
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(10000);
        return program + QStringLiteral(" did not end");
    }
    // A crashed program has no meaningful exit code, so the normal end is checked along with the
    // 0.
    if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        return {};
    const QString output = QString::fromUtf8(process.readAll()).trimmed();
    // An empty result means success, so a failure without any output still needs a text.
    return output.isEmpty() ? program + QStringLiteral(" failed") : output;
}

} // namespace

// One pattern for each fault: store a suggestion, bring the fault on, check that the list is still
// served while writes get 503, end the fault, and wait until writes succeed again. At the end each
// suggestion answered 200 must be in the database. What ends the fault differs and is kept in
// `end`.
void TestDirectoryServer::storageFaults()
{
    QFETCH(QString, fault);
    if (postgresql &&
        (fault.startsWith(QLatin1String("read-only")) || fault == QLatin1String("disk full")))
        QSKIP("PostgreSQL's files are its own server's to keep");
    if (!postgresql && fault == QLatin1String("database stopped"))
        QSKIP("SQLite has no server to stop");

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    bool mounted = false;
    // Declared after `folder`, so it runs first and the mount is gone before the folder is
    // removed. It is set up ahead of the mount and does nothing until `mounted` is true; -l
    // detaches the file system even while something still uses it.
    const auto unmount = qScopeGuard([&] {
        if (mounted)
            Run(QStringLiteral("umount"), {QStringLiteral("-l"), folder.path()});
    });
    QString database;
    if (fault == QLatin1String("disk full")) {
        const QString refused =
            Run(QStringLiteral("mount"),
                {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                 QStringLiteral("size=1m"), QStringLiteral("tmpfs"), folder.path()});
        // Mounting needs rights that the user running the suite may lack, so a refusal skips the
        // row and does not fail it.
        if (!refused.isEmpty())
            QSKIP(qPrintable(QStringLiteral("no small tmpfs to fill: ") + refused));
        mounted = true;
        database = QStringLiteral("sqlite:") + folder.filePath(QStringLiteral("full.db"));
    } else if (fault == QLatin1String("read-only folder")) {
        // A folder of its own, because the whole folder is made immutable below; doing that to
        // `files` would hit the databases of the other tests.
        database = QStringLiteral("sqlite:") + folder.filePath(QStringLiteral("folder.db"));
    } else {
        database = freshDatabase();
    }
    QVERIFY(!database.isEmpty());
    // Sets up the database while it still works and gives the list an entry, "+Steady", that can
    // be looked for during the fault.
    QCOMPARE(RunCommand(database, {QStringLiteral("add"), QStringLiteral("http://steady.example/"),
                                   QStringLiteral("--title"), QStringLiteral("Steady")})
                 .exitCode,
             0);

    QStringList answered;
    int sent = 0;
    {
        DirectoryServer server(host(1), 80, database,
                               {QStringLiteral("--hourly-limit"), QStringLiteral("0")});
        QString error;
        QVERIFY2(server.start(&error), qPrintable(error));
        // Takes a new address for each call and records it only on a 200, so `answered` holds just
        // what the server has promised to keep.
        auto suggest = [&] {
            const QString address = QStringLiteral("http://fault.example/%1").arg(sent++);
            const int status =
                server.get(SuggestionPath(QStringLiteral("F"), QString(), address)).status;
            if (status == 200)
                answered << address;
            return status;
        };
        QCOMPARE(suggest(), 200);

        std::function<void()> end;
        // Cuts off "sqlite:", which is seven characters. On PostgreSQL the rest is not a path; the
        // branches that use it run only on SQLite.
        const QString file = database.mid(7);
        if (fault == QLatin1String("read-only files")) {
            // As a kernel does when it remounts a disk read-only after an error.
            const QStringList names =
                QDir(QFileInfo(file).absolutePath())
                    .entryList({QFileInfo(file).fileName() + u'*'}, QDir::Files);
            QStringList paths;
            for (const QString &name : names)
                paths << QFileInfo(file).absolutePath() + u'/' + name;
            // The immutable flag stops root as well, whereas clearing the write permission would
            // not. Setting it needs rights of its own and a file system that knows it, so a
            // refusal skips the row.
            const QString refused =
                Run(QStringLiteral("chattr"), QStringList{QStringLiteral("+i")} + paths);
            if (!refused.isEmpty())
                QSKIP(qPrintable(QStringLiteral("cannot make the files immutable: ") + refused));
            // The paths are copied into the function, since it runs after this block and its
            // variables are gone. Without lifting the flag the files could not be deleted at the
            // end of the suite either.
            end = [paths] {
                Run(QStringLiteral("chattr"), QStringList{QStringLiteral("-i")} + paths);
            };
        } else if (fault == QLatin1String("read-only folder")) {
            // The file stays writable, but its journal cannot be made beside it.
            const QString refused =
                Run(QStringLiteral("chattr"), {QStringLiteral("+i"), folder.path()});
            if (!refused.isEmpty())
                QSKIP(qPrintable(QStringLiteral("cannot make the folder immutable: ") + refused));
            end = [path = folder.path()] {
                Run(QStringLiteral("chattr"), {QStringLiteral("-i"), path});
            };
        } else if (fault == QLatin1String("held write lock")) {
            QSqlDatabase holder = QSqlDatabase::addDatabase(postgresql ? QStringLiteral("QPSQL")
                                                                       : QStringLiteral("QSQLITE"),
                                                            QStringLiteral("holder"));
            if (postgresql) {
                holder.setHostName(postgres->socketFolder());
                holder.setUserName(QStringLiteral("wirelark"));
                holder.setDatabaseName(
                    database.section(QStringLiteral(":///"), 1).section(u'?', 0, 0));
            } else {
                holder.setDatabaseName(file);
            }
            QVERIFY2(holder.open(), qPrintable(holder.lastError().text()));
            QSqlQuery query(holder);
            if (postgresql) {
                // The lock lasts as long as this transaction, so it is left open until `end` rolls
                // it back.
                QVERIFY(query.exec(QStringLiteral("BEGIN")));
                // EXCLUSIVE mode shuts out writers but lets plain reads through, so only
                // suggestions are held up.
                QVERIFY2(query.exec(QStringLiteral("LOCK TABLE feeds IN EXCLUSIVE MODE")),
                         qPrintable(query.lastError().text()));
            } else {
                // A plain BEGIN takes no lock in SQLite until the first statement needs one.
                // IMMEDIATE takes the write lock at once.
                QVERIFY2(query.exec(QStringLiteral("BEGIN IMMEDIATE")),
                         qPrintable(query.lastError().text()));
            }
            // The inner block makes the connection object and its query end before
            // removeDatabase(), which must not be called while they are still in use.
            end = [] {
                {
                    QSqlDatabase holding = QSqlDatabase::database(QStringLiteral("holder"));
                    QSqlQuery(holding).exec(QStringLiteral("ROLLBACK"));
                    holding.close();
                }
                QSqlDatabase::removeDatabase(QStringLiteral("holder"));
            };
        } else if (fault == QLatin1String("database stopped")) {
            // The processes are frozen, not ended: connections stay open but nothing answers, so
            // the server has to give up waiting by itself.
            postgres->signalAll(SIGSTOP);
            end = [this] {
                postgres->signalAll(SIGCONT);
            };
        } else {
            QFile filler(folder.filePath(QStringLiteral("filler")));
            QVERIFY(filler.open(QIODevice::WriteOnly));
            const QByteArray block(4096, 'x');
            // Up to 4 MiB for a file system of 1 MiB, so the loop ends when the disk is full. The
            // flush belongs to the condition because QFile buffers: a small write may succeed in
            // memory and fail only on its way to the disk.
            for (int i = 0; i < 1024 && filler.write(block) == block.size() && filler.flush();
                 ++i) {
            }
            filler.close();
            end = [path = filler.fileName()] {
                QFile::remove(path);
            };
        }
        // A failed check returns from the test at once, and this guard still ends the fault. It
        // runs before the server object is destroyed, since it was declared later.
        auto ending = qScopeGuard([&] { end(); });

        // The list is served from what was read last; a write gets 503 and a log line.
        const HttpAnswer list = server.get(QStringLiteral("/feedlist.xml"));
        QCOMPARE(list.status, 200);
        QVERIFY(list.body.contains("+Steady"));
        const int refused = suggest();
        QVERIFY2(refused == 503, qPrintable(QString::number(refused) + u' ' + server.log()));
        QTRY_VERIFY_WITH_TIMEOUT(server.log().contains(QStringLiteral("storage: ")), 5000);
        QCOMPARE(server.get(QStringLiteral("/feedlist.xml")).status, 200);
        // Many at once go into one transaction; each is refused in words and none is kept.
        auto burst = [&] {
            // Twenty addresses not used before, drawn from the same counter as suggest(), so each
            // stands for one suggestion.
            QStringList addresses;
            for (int i = 0; i < 20; ++i)
                addresses << QStringLiteral("http://fault.example/%1").arg(sent++);
            return addresses;
        };
        auto suggestAll = [&](const QStringList &addresses) {
            QStringList paths;
            for (const QString &address : addresses)
                paths << SuggestionPath(QStringLiteral("B"), QString(), address);
            return AtOnce(server, paths);
        };
        // These addresses are not added to `answered`: a 503 promises nothing, and the check at
        // the end looks only for what was answered 200.
        for (const HttpAnswer &answer : suggestAll(burst())) {
            QCOMPARE(answer.status, 503);
            QVERIFY2(answer.body.contains("could not be stored"), answer.body.constData());
        }
        QCOMPARE(server.get(QStringLiteral("/feedlist.xml")).status, 200);

        // The guard is switched off first so that the fault is not ended a second time when the
        // block closes.
        ending.dismiss();
        end();
        // It recovers by itself.
        int status = 0;
        // Tries for up to 20 seconds, with a new address each time. The server is not restarted,
        // so a 200 shows that the running one found its way back to the database.
        for (QDeadlineTimer deadline(20000); !deadline.hasExpired() && status != 200;) {
            status = suggest();
            if (status != 200)
                QThread::msleep(200);
        }
        QCOMPARE(status, 200);
        const QStringList together = burst();
        const std::vector<HttpAnswer> answers = suggestAll(together);
        // The answers come in the order of the paths, so index i belongs to the same suggestion in
        // both lists.
        for (qsizetype i = 0; i < together.size(); ++i) {
            QCOMPARE(answers[size_t(i)].status, 200);
            answered << together[i];
        }
        QCOMPARE(server.get(QStringLiteral("/feedlist.xml")).status, 200);
        QCOMPARE(server.stop(), 0);
    }
    const QString stored = RunCommand(database, {QStringLiteral("suggestions")}).out;
    for (const QString &address : answered)
        QVERIFY2(stored.contains(address), qPrintable(address));
}

void TestDirectoryServer::startRace()
{
    // Two servers and a command on a fresh database at the same moment: each waits for the
    // others to set it up, none gives up.
    for (int round = 0; round < 20; ++round) {
        const QString database = freshDatabase();
        QVERIFY(!database.isEmpty());
        DirectoryServer first(host(6), 80, database);
        DirectoryServer second(host(7), 80, database);
        QProcess add;
        // launch() returns without waiting for the server to listen, unlike start() in the other
        // tests, so the three programs run at the same time. The waiting comes after all are under
        // way.
        QVERIFY(first.launch());
        QVERIFY(second.launch());
        StartCommand(add, database,
                     {QStringLiteral("add"), QStringLiteral("http://race.example/"),
                      QStringLiteral("--title"), QStringLiteral("Race")});
        QString error;
        QVERIFY2(first.waitListening(&error), qPrintable(error));
        QVERIFY2(second.waitListening(&error), qPrintable(error));
        QVERIFY(add.waitForFinished(10000));
        QVERIFY2(add.exitCode() == 0, add.readAllStandardError().constData());
        // One of the two titles is the "+New" entry, the other the feed the command added,
        // whichever program came first.
        QTRY_COMPARE_WITH_TIMEOUT(
            TitlesOf(ReadFeed(first.get(QStringLiteral("/feedlist.xml")).body)).size(), 2, 5000);
    }
}

void TestDirectoryServer::operatorLimits_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("opml");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("refusal");

    const QString address = QStringLiteral("http://limits.example/feed");
    // 200 characters but 400 bytes in UTF-8, so a limit counted in bytes would refuse it.
    const QString title = QStringLiteral("\u00e9").repeated(200);
    auto add = [&](const QString &t, const QString &d, const QString &a) {
        return QStringList{QStringLiteral("add"),           a, QStringLiteral("--title"), t,
                           QStringLiteral("--description"), d};
    };
    QTest::newRow("add at the limits")
        << add(title, QString(2000, u'd'), address) << QByteArray() << 0 << QString();
    QTest::newRow("add, title too long")
        << add(title + u'x', QString(), address) << QByteArray() << 1
        << QStringLiteral("the title is longer than 200 characters");
    QTest::newRow("add, description too long")
        << add(QStringLiteral("t"), QString(2001, u'd'), address) << QByteArray() << 1
        << QStringLiteral("the description is longer than 2000 characters");
    QTest::newRow("add, address too long")
        << add(QStringLiteral("t"), QString(), address + QString(2048, u'a')) << QByteArray() << 1
        << QStringLiteral("the address is longer than 2048 bytes");
    // The number 1 is the suggestion that operatorLimits() sends first when the command is
    // approve.
    QTest::newRow("approve, title at the limit")
        << QStringList{QStringLiteral("approve"), QStringLiteral("1"), QStringLiteral("--title"),
                       title}
        << QByteArray() << 0 << QString();
    QTest::newRow("approve, title too long")
        << QStringList{QStringLiteral("approve"), QStringLiteral("1"), QStringLiteral("--title"),
                       title + u'x'}
        << QByteArray() << 1 << QStringLiteral("the title is longer than 200 characters");
    // Kept apart from the body so that the row with the entity can put its DOCTYPE between the
    // two.
    const QByteArray head = "<?xml version=\"1.0\"?>\n";
    const QByteArray body = "<opml version=\"2.0\"><head/><body>\n"
                            "<outline text=\"Fine\" xmlUrl=\"http://limits.example/fine\"/>\n";
    // The file name is missing from the arguments on purpose; operatorLimits() writes the file and
    // appends its path.
    QTest::newRow("import, title too long")
        << QStringList{QStringLiteral("import")}
        << head + body + "<outline text=\"" + QByteArray(201, 't') + "\" xmlUrl=\"" +
               address.toUtf8() + "\"/>\n</body></opml>\n"
        << 1 << QStringLiteral("line 4: the outline of ") + address;
    QTest::newRow("import, description too long")
        << QStringList{QStringLiteral("import")}
        << head + body + "<outline text=\"t\" description=\"" + QByteArray(2001, 'd') +
               "\" xmlUrl=\"" + address.toUtf8() + "\"/>\n</body></opml>\n"
        << 1 << QStringLiteral("the description is longer than 2000 characters");
    // A small file whose one entity, repeated, makes a title of millions of characters.
    QTest::newRow("import, one entity repeated")
        << QStringList{QStringLiteral("import")}
        << head + "<!DOCTYPE opml [<!ENTITY e \"" + QByteArray(1000, 'e') + "\">]>\n" + body +
               "<outline text=\"" + QByteArray("&e;").repeated(2000) + "\" xmlUrl=\"" +
               address.toUtf8() + "\"/>\n</body></opml>\n"
        << 1 << QStringLiteral("the title is longer than 200 characters");
}

void TestDirectoryServer::operatorLimits()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, opml);
    QFETCH(int, status);
    QFETCH(QString, refusal);

    const QString database = freshDatabase();
    QVERIFY(!database.isEmpty());
    // Only approve needs something pending, so the other rows do without a server. Its scope ends
    // before the command runs.
    const bool approve = arguments.constFirst() == QLatin1String("approve");
    if (approve) {
        DirectoryServer server(host(2), 80, database);
        QString error;
        QVERIFY2(server.start(&error), qPrintable(error));
        QCOMPARE(server
                     .get(SuggestionPath(QStringLiteral("Pending"), QString(),
                                         QStringLiteral("http://limits.example/pending")))
                     .status,
                 200);
    }
    if (!opml.isEmpty())
        arguments << writeFile(QStringLiteral("limits.opml"), opml);
    const CommandResult result = RunCommand(database, arguments);
    QCOMPARE(result.exitCode, status);
    const QList<QStringList> feeds = Table(RunCommand(database, {QStringLiteral("feeds")}).out);
    if (status == 0) {
        QCOMPARE(feeds.size(), 1);
        // A title at the limit has to be stored whole. Both rows that succeed give the title of
        // 200 characters.
        QCOMPARE(CharacterCountOf(feeds[0][1]), 200);
        return;
    }
    QCOMPARE(result.err.count(u'\n'), 1);
    QVERIFY2(result.err.contains(refusal), qPrintable(result.err));
    // Nothing is listed after a refusal, not even the good outline ahead of the faulty one: an
    // import takes the whole file or nothing.
    QVERIFY(feeds.isEmpty());
    // The refused approval must leave the suggestion pending, so that the operator can approve it
    // again with a shorter title.
    if (approve)
        QCOMPARE(Table(RunCommand(database, {QStringLiteral("suggestions")}).out).size(), 1);
}

void TestDirectoryServer::terminalEscapes()
{
    // A suggested title must not steer the operator's terminal (U+009B starts a control
    // sequence; U+202E turns the rest of the line around).
    const QString database = freshDatabase();
    QVERIFY(!database.isEmpty());
    DirectoryServer server(host(2), 80, database);
    QString error;
    QVERIFY2(server.start(&error), qPrintable(error));
    // A terminal that obeyed U+009B would read it with the "2J" after it as an order to clear the
    // screen.
    QCOMPARE(server
                 .get(SuggestionPath(QStringLiteral("a\u009b2Jb\u202ec"), QString(),
                                     QStringLiteral("http://escapes.example/")))
                 .status,
             200);
    const QList<QStringList> pending =
        Table(RunCommand(database, {QStringLiteral("suggestions")}).out);
    QCOMPARE(pending.size(), 1);
    // The expected text has a backslash, "u" and four digits in place of each control character,
    // while the ordinary letters around them stay as they are.
    QCOMPARE(pending[0][4], QStringLiteral("a\\u009b2Jb\\u202ec"));
}

void TestDirectoryServer::hostsInLinks()
{
    // The list and the feed of new arrivals are built once and carry the asking host in
    // their links. Asked by many names in turn, pipelined on one connection so each answer
    // follows one for another name, each must be the reference bytes with its own host.
    const QString database = freshDatabase();
    QVERIFY(!database.isEmpty());
    QList<std::pair<QString, QString>> feeds;
    for (int i = 0; i < 30; ++i)
        feeds.append(
            {QStringLiteral("Harbour %1").arg(i), QStringLiteral("http://h.example/%1").arg(i)});
    QCOMPARE(RunCommand(database, {QStringLiteral("import"),
                                   writeFile(QStringLiteral("hosts.opml"), Opml(feeds))})
                 .exitCode,
             0);
    DirectoryServer server(loadHost(1), 80, database);
    QString error;
    QVERIFY2(server.start(&error), qPrintable(error));

    const QStringList paths = {QStringLiteral("/feedlist.xml"), QStringLiteral("/new.xml")};
    // This name occurs nowhere else in the two documents, so replacing it gives exactly the bytes
    // that another host should get. The feeds are on h.example for the same reason.
    const QByteArray referenceHost = "reference.example";
    QByteArray reference[2];
    for (int k = 0; k < 2; ++k) {
        reference[k] = Exchange(server.host, server.port,
                                "GET " + paths[k].toUtf8() + " HTTP/1.0\r\nHost: " + referenceHost +
                                    "\r\n\r\n")
                           .body;
        QVERIFY(reference[k].contains("<link>http://" + referenceHost + "/"));
    }
    // Fixes the number of places that depend on the host in the list; the length worked out for
    // the HEAD request below rests on this 2.
    QCOMPARE(reference[0].count("http://" + referenceHost), 2); // the channel and "+New"

    QList<QByteArray> hosts;
    for (int i = 0; i < 20; ++i)
        hosts << "directory" + QByteArray::number(i) + ".example";
    // Odd shapes and sizes: a single letter, an IPv6 address with a port, a name with a port, and
    // a name of 248 characters. The length of the answer changes with each.
    hosts << "h"
          << "[::1]:8080"
          << "dir.example:81" << QByteArray(240, 'x') + ".example";
    QByteArray requests;
    QList<QByteArray> expected;
    // 24 hosts, two paths and two rounds make 96 answers. In the second round each name is asked
    // again after all the others have been served.
    for (int round = 0; round < 2; ++round) {
        for (const QByteArray &name : hosts) {
            for (int k = 0; k < 2; ++k) {
                requests += "GET " + paths[k].toUtf8() + " HTTP/1.1\r\nHost: " + name + "\r\n\r\n";
                // The replacement works on a copy, so the reference stays as it is for the next
                // host.
                expected << QByteArray(reference[k])
                                .replace("http://" + referenceHost, "http://" + name);
            }
        }
    }
    // A short answer last: the pieces of the one before must not reach it.
    requests += "GET /feedlist.php HTTP/1.1\r\nHost: last.example\r\nConnection: close\r\n\r\n";
    const HttpAnswer answer = Exchange(server.host, server.port, requests);
    QCOMPARE(answer.status, 200);
    // Exchange() split the stream at the first blank line. Putting the parts together again gives
    // all the answers as they came, to be cut one by one below.
    QByteArray rest = answer.head + "\r\n\r\n" + answer.body;
    // Runs one past the expected list, for the short welcome text at the end.
    for (qsizetype i = 0; i <= expected.size(); ++i) {
        const qsizetype end = rest.indexOf("\r\n\r\n");
        QVERIFY2(end > 0, qPrintable(QStringLiteral("answer %1 missing").arg(i)));
        const QByteArray head = rest.left(end);
        QVERIFY2(head.startsWith("HTTP/1.1 200 OK\r\n"), head.constData());
        const QRegularExpression lengthField(QStringLiteral("\r\nContent-Length: (\\d+)"));
        const QRegularExpressionMatch length = lengthField.match(QString::fromLatin1(head));
        QVERIFY(length.hasMatch());
        // The body is cut by the length its own head names. A wrong length shifts everything after
        // it, and then the next answer does not start with its status line.
        const QByteArray body = rest.mid(end + 4, length.captured(1).toLongLong());
        rest = rest.mid(end + 4 + body.size());
        if (i == expected.size()) {
            QVERIFY2(body.startsWith("Welcome"), body.constData());
            break;
        }
        QCOMPARE(body, expected[i]);
        const Channel channel = ReadFeed(body);
        QVERIFY2(channel.error.isEmpty(), qPrintable(channel.error));
        // Two answers per host, so i / 2 counts hosts, and the remainder brings the second round
        // back to the first: answers 4 and 5 belong to host 2, answer 50 to host 1.
        QCOMPARE(channel.link, QStringLiteral("http://") +
                                   QString::fromLatin1(hosts[(i / 2) % hosts.size()]) + u'/');
    }
    // Bytes left over would mean an answer too many or a body longer than its head says.
    QVERIFY(rest.isEmpty());

    // A HEAD names the length the host gives the body.
    const QByteArray longer = "much-longer-name-than-the-reference.example";
    const HttpAnswer head = Exchange(server.host, server.port,
                                     "HEAD /feedlist.xml HTTP/1.0\r\nHost: " + longer + "\r\n\r\n");
    QCOMPARE(head.status, 200);
    QVERIFY(head.body.isEmpty());
    // The name is 43 characters against the 17 of the reference and stands in two places, so the
    // body grows by 52 bytes.
    const qsizetype grown = reference[0].size() + 2 * (longer.size() - referenceHost.size());
    // The field may be followed by another or be the last one. The head comes without its closing
    // line end, so the second form has none to look for.
    QVERIFY2(head.head.contains("\r\nContent-Length: " + QByteArray::number(grown) + "\r\n") ||
                 head.head.endsWith("\r\nContent-Length: " + QByteArray::number(grown)),
             head.head.constData());
}

// Exit status 2 stands for a setting that is wrong in itself, 1 for one that reads well but cannot
// be carried out, such as a folder that is missing or a port that is taken.
void TestDirectoryServer::badSettings_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("database");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("refusal");

    const QString file = QStringLiteral("sqlite:") + files.filePath(QStringLiteral("settings.db"));
    QTest::newRow("empty listen address")
        << QStringList{QStringLiteral("serve"), QStringLiteral("--listen"), QString()} << file << 2
        << QStringLiteral("--listen needs an address");
    // A database in memory ends with the process that opened it, so what one command stores no
    // other command or server could see.
    QTest::newRow("SQLite in memory")
        << QStringList{QStringLiteral("feeds")} << QStringLiteral("sqlite::memory:") << 2
        << QStringLiteral("must be a file");
    QTest::newRow("SQLite in a missing folder")
        << QStringList{QStringLiteral("feeds")}
        << QStringLiteral("sqlite:") + files.filePath(QStringLiteral("missing/d.db")) << 1
        << QStringLiteral("does not exist");
    // The folder /nowhere is there to show the order: the bad port, above 65535, has to be
    // reported before a connection is tried.
    QTest::newRow("bad port parameter")
        << QStringList{QStringLiteral("feeds")}
        << QStringLiteral("postgresql:///d?host=/nowhere&port=99999") << 2
        << QStringLiteral("bad port");
    QTest::newRow("bad statement time-out")
        << QStringList{QStringLiteral("feeds")}
        << QStringLiteral("postgresql:///d?host=/nowhere&statement_timeout=soon") << 2
        << QStringLiteral("bad statement_timeout");
    // The shared server holds the address and port already.
    const DirectoryServer *server = shared();
    QVERIFY(server);
    const QString port = QString::number(server->port);
    QTest::newRow("listen address taken")
        << QStringList{QStringLiteral("serve"), QStringLiteral("--listen"), server->host,
                       QStringLiteral("--port"), port}
        << file << 1 << QStringLiteral("cannot listen on ") + server->host + u':' + port;
}

void TestDirectoryServer::badSettings()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, database);
    QFETCH(int, status);
    QFETCH(QString, refusal);
    const CommandResult result = RunCommand(database, arguments);
    QCOMPARE(result.exitCode, status);
    QCOMPARE(result.err.count(u'\n'), 1);
    QVERIFY2(result.err.contains(refusal), qPrintable(result.err));
    // The command must refuse the missing folder and not create it on the way.
    QVERIFY(!QDir(files.filePath(QStringLiteral("missing"))).exists());
}

// Runs with a core application and no GUI, so the suite needs no display.
QTEST_GUILESS_MAIN(TestDirectoryServer)
#include "tst_directoryserver.moc"
