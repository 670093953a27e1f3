// SPDX-License-Identifier: GPL-3.0-or-later
// The built wirelark-directory on loopback, asked with the reader's own request bytes and
// worked with its moderation commands, on SQLite or on a PostgreSQL the suite starts.

#include "directoryharness.h"

#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>
#include <atomic>
#include <csignal>
#include <thread>

using namespace harness;

namespace {

struct Item
{
    QString title;
    QString link;
    QString description;
};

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
    Item *item = nullptr;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == QLatin1String("item")) {
            channel.items.append(Item());
            item = &channel.items.last();
        } else if (xml.name() == QLatin1String("title")) {
            (item ? item->title : channel.title) = xml.readElementText();
        } else if (xml.name() == QLatin1String("link")) {
            (item ? item->link : channel.link) = xml.readElementText();
        } else if (xml.name() == QLatin1String("description") && item) {
            item->description = xml.readElementText();
        }
    }
    if (xml.hasError())
        channel.error = xml.errorString();
    return channel;
}

QStringList TitlesOf(const Channel &channel)
{
    QStringList titles;
    for (const Item &item : channel.items)
        titles << item.title;
    return titles;
}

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
    QList<QStringList> rows;
    for (const QString &line : out.split(u'\n', Qt::SkipEmptyParts))
        rows << line.split(u'\t');
    return rows;
}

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

class TestDirectoryServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void readerAddresses();
    void listOrderAndSize();
    void badSuggestions_data();
    void badSuggestions();
    void methodsPathsAndSizes_data();
    void methodsPathsAndSizes();
    void moderation();
    void opmlRoundTrip();
    void badOpml_data();
    void badOpml();
    void approveAll();
    void twoInstances();
    void killedAtAnyMoment();

private:
    QString freshDatabase();
    QString host(int offset) const { return QStringLiteral("127.0.0.%1").arg(hostBase + offset); }
    QString writeFile(const QString &name, const QByteArray &content);

    bool postgresql = false;
    int hostBase = 120;
    int databases = 0;
    std::unique_ptr<Postgres> postgres;
    std::unique_ptr<DirectoryServer> sharedServer;
    QTemporaryDir files;
};

void TestDirectoryServer::initTestCase()
{
    postgresql = qEnvironmentVariable("WIRELARK_TEST_DATABASE") == QLatin1String("postgresql");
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
    sharedServer.reset();
    postgres.reset();
}

QString TestDirectoryServer::freshDatabase()
{
    const QString name = QStringLiteral("directory%1").arg(++databases);
    if (!postgresql)
        return QStringLiteral("sqlite:") + files.filePath(name + QStringLiteral(".db"));
    QString error;
    const QString address = postgres->createDatabase(name, &error);
    if (address.isEmpty())
        qWarning("%s", qPrintable(error));
    return address;
}

QString TestDirectoryServer::writeFile(const QString &name, const QByteArray &content)
{
    QFile file(files.filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return {};
    return file.fileName();
}

void TestDirectoryServer::readerAddresses()
{
    const QString database = freshDatabase();
    QVERIFY(!database.isEmpty());
    CommandResult added =
        RunCommand(database, {QStringLiteral("add"), QStringLiteral("http://news.example/feed.xml"),
                              QStringLiteral("--title"), QStringLiteral("Harbour & <news>"),
                              QStringLiteral("--description"), QStringLiteral("Ships and tides")});
    QCOMPARE(added.exitCode, 0);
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
    QCOMPARE(TitlesOf(channel), (QStringList{QStringLiteral("+New in this directory"),
                                             QStringLiteral("+Harbour & <news>")}));
    QCOMPARE(channel.items[0].link, QStringLiteral("http://") + server.host + "/new.xml");
    QCOMPARE(channel.items[1].link, QStringLiteral("http://news.example/feed.xml"));
    QCOMPARE(channel.items[1].description, QStringLiteral("Ships and tides"));

    // A suggestion waits; the same feed suggested again is one more vote.
    const QString suggestion =
        SuggestionPath(QStringLiteral("LIGHTHOUSE BLOG"), QStringLiteral("Lamps, ships"),
                       QStringLiteral("https://light.example/rss"));
    QCOMPARE(server.get(suggestion).status, 200);
    QCOMPARE(server.get(suggestion).status, 200);
    QList<QStringList> pending = Table(RunCommand(database, {QStringLiteral("suggestions")}).out);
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
    QTRY_COMPARE_WITH_TIMEOUT(
        TitlesOf(ReadFeed(server.get(QStringLiteral("/feedlist.xml")).body)).size(), 3, 5000);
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
    const QByteArray length =
        "Content-Length: " +
        QByteArray::number(server.get(QStringLiteral("/feedlist.xml")).body.size());
    QVERIFY(head.head.contains(length));

    // One log line per request, nothing of the values beyond the path.
    const QRegularExpression suggestionLine(
        QStringLiteral("\\n\\S+Z 127\\.0\\.0\\.\\d+ GET /feedadd\\.php 200 \\d+ [0-9.]+ms\\n"));
    QTRY_VERIFY_WITH_TIMEOUT(server.log().contains(suggestionLine), 5000);
    QCOMPARE(server.stop(), 0);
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
    for (int i = 0; i < 520; ++i) {
        const int key = (i * 7919) % 520;
        const QString title = (key % 2 ? QStringLiteral("feed %1") : QStringLiteral("Feed %1"))
                                  .arg(key, 3, 10, QLatin1Char('0'));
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
    QCOMPARE(channel.items.size(), 500);
    QCOMPARE(channel.items[0].title, QStringLiteral("+New in this directory"));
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

    const QString good = QStringLiteral("L=http%3A%2F%2Ffeeds.example%2Fa.xml");
    QTest::newRow("bad UTF-8 in T")
        << QStringLiteral("T=%C3%28&D=&") + good << 400 << QStringLiteral("T is not valid UTF-8");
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
    QTest::newRow("over the hourly limit") << good << 429 << QStringLiteral("too many");
}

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
        QCOMPARE(answer.body.count('\n'), 1);
    }
    const QString stored = RunCommand(database, {QStringLiteral("suggestions")}).out;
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
    QTest::newRow("DELETE") << QByteArray("DELETE /feedlist.xml HTTP/1.1\r\nHost: h\r\n\r\n")
                            << 405;
    QTest::newRow("other path") << ReaderRequest(QStringLiteral("http://h/index.html")) << 404;
    QTest::newRow("path below a page")
        << ReaderRequest(QStringLiteral("http://h/feedlist.xml/x")) << 404;
    QTest::newRow("path from a proxy")
        << QByteArray("GET /feedlist.php HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n") << 200;
    QTest::newRow("address without scheme")
        << ReaderRequest(QStringLiteral("h/feedlist.php")) << 200;
    QTest::newRow("request line over 8 KB")
        << ReaderRequest(QStringLiteral("http://h/") + QString(8200, u'a')) << 414;
    QTest::newRow("header block over 8 KB")
        << QByteArray("GET /feedlist.php HTTP/1.0\r\nX-Filler: " + QByteArray(8200, 'a') +
                      "\r\n\r\n")
        << 431;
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

    // One server for the whole table.
    if (!sharedServer) {
        sharedServer = std::make_unique<DirectoryServer>(host(3), 80, freshDatabase());
        QString error;
        QVERIFY2(sharedServer->start(&error), qPrintable(error));
    }
    DirectoryServer *server = sharedServer.get();
    const HttpAnswer answer = Exchange(server->host, server->port, request);
    QCOMPARE(answer.status, status);
    QVERIFY(answer.closedByServer);
    if (status == 405)
        QVERIFY(answer.head.contains("\r\nAllow: GET, HEAD"));
}

void TestDirectoryServer::moderation()
{
    const QString database = freshDatabase();
    QVERIFY(!database.isEmpty());
    DirectoryServer server(host(4), 80, database);
    QString error;
    QVERIFY2(server.start(&error), qPrintable(error));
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
    QCOMPARE(run({QStringLiteral("approve"), QStringLiteral("1"), QStringLiteral("--title"),
                  QStringLiteral("First\tfeed")})
                 .exitCode,
             0);
    QCOMPARE(run({QStringLiteral("reject"), QStringLiteral("2")}).exitCode, 0);
    const QList<QStringList> left = Table(run({QStringLiteral("suggestions")}).out);
    QCOMPARE(left.size(), 1);
    QCOMPARE(left[0][0], QStringLiteral("3"));
    QCOMPARE(Table(run({QStringLiteral("feeds")}).out),
             (QList<QStringList>{{QStringLiteral("1"), QStringLiteral("First feed"),
                                  QStringLiteral("http://feeds.example/one")}}));

    // add lists at once; an address already listed is refused, a pending one is approved.
    QCOMPARE(run({QStringLiteral("add"), QStringLiteral("http://feeds.example/four"),
                  QStringLiteral("--title"), QStringLiteral("Four")})
                 .out,
             QStringLiteral("4\n"));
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
    for (const QStringList &arguments : wrong) {
        const CommandResult result = run(arguments);
        QVERIFY2(result.exitCode == 1, qPrintable(arguments.join(u' ')));
        QCOMPARE(result.err.count(u'\n'), 1);
        QVERIFY(result.out.isEmpty());
    }
    QCOMPARE(Table(run({QStringLiteral("feeds")}).out).size(), 2);
}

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
    QCOMPARE(outlines,
             (QStringList{QStringLiteral("rss|Harbour & ships|http://a.example/rss|Tides <daily>"),
                          QStringLiteral("rss|Café notes|https://b.example/feed?x=1&y=2|")}));

    // What one directory exports, another imports to the same list.
    const QString copy = freshDatabase();
    const QString exportFile = writeFile(QStringLiteral("export.opml"), exported.out.toUtf8());
    QCOMPARE(RunCommand(copy, {QStringLiteral("import"), exportFile}).exitCode, 0);
    QCOMPARE(RunCommand(copy, {QStringLiteral("feeds")}).out,
             RunCommand(database, {QStringLiteral("feeds")}).out);
}

void TestDirectoryServer::badOpml_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("not well formed")
        << QByteArray("<opml version=\"2.0\"><body><outline xmlUrl=\"http://a.example/\">"
                      "</body></opml>");
    QTest::newRow("not OPML") << QByteArray("<rss version=\"2.0\"><channel/></rss>");
    QTest::newRow("empty") << QByteArray();
}

void TestDirectoryServer::badOpml()
{
    QFETCH(QByteArray, content);
    const QString database = freshDatabase();
    QVERIFY(!database.isEmpty());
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
    QVERIFY(RunCommand(database, {QStringLiteral("suggestions")}).out.isEmpty());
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
    QTRY_COMPARE_WITH_TIMEOUT(
        TitlesOf(ReadFeed(second.get(QStringLiteral("/feedlist.xml")).body)),
        (QStringList{QStringLiteral("+New in this directory"), QStringLiteral("+SHARED")}), 5000);
}

void TestDirectoryServer::killedAtAnyMoment()
{
    const QString database = freshDatabase();
    QVERIFY(!database.isEmpty());
    QStringList answered;
    int sent = 0;
    for (int round = 0; round < 3; ++round) {
        DirectoryServer server(host(8), 80, database,
                               {QStringLiteral("--hourly-limit"), QStringLiteral("0")});
        QString error;
        QVERIFY2(server.start(&error), qPrintable(error));
        std::atomic<bool> killed = false;
        const qint64 pid = server.pid();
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
            if (answer.status == 200)
                answered << address;
        }
        killer.join();
        server.kill();
    }
    QVERIFY(answered.size() > 3);
    const QString stored = RunCommand(database, {QStringLiteral("suggestions")}).out;
    QStringList storedAddresses;
    for (const QStringList &row : Table(stored))
        storedAddresses << row.value(5);
    for (const QString &address : answered)
        QVERIFY2(storedAddresses.contains(address), qPrintable(address));
}

QTEST_GUILESS_MAIN(TestDirectoryServer)
#include "tst_directoryserver.moc"
