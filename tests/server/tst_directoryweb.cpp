// SPDX-License-Identifier: GPL-3.0-or-later
// The built wirelark-directory as a web site: its page of feeds and search, the suggestion
// form, the lists of every feed as OPML and JSON, and the headers that keep a browser safe
// and let caches revalidate; on SQLite or on a PostgreSQL the suite starts.

#include "directoryharness.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>
#include <QTimeZone>
#include <QXmlStreamReader>
#include <QtTest>
#include <zlib.h>

using namespace harness;

namespace {

// One type serves both ways: the feeds put into the directory and the outlines read back from its
// OPML. The aggregate is filled by position, in Seeded and again in feedLists, so a change of the
// field order must reach both.
struct Feed
{
    QString title;
    QString description;
    QString address;
};

// Feeds in the shapes directories hold: accents, mixed case, words only in the address.
const QList<Feed> Seeded = {
    {QStringLiteral("Café Société"), QStringLiteral("Ships and tides of the harbour"),
     QStringLiteral("https://societe.example/feed.xml")},
    {QStringLiteral("HARBOUR NEWS"), QStringLiteral("Daily notes from the quay"),
     QStringLiteral("http://quay.example/rss")},
    {QStringLiteral("Lighthouse blog"), QString(),
     QStringLiteral("https://lamps.example/atom.xml")},
    {QStringLiteral("Ünïcode Weekly"), QStringLiteral("Text from everywhere"),
     QStringLiteral("https://letters.example/weekly/feed")},
};

// Escapes everything but letters, digits and a few marks, so that no & or = within a value can end
// its field: "é" becomes %C3%A9 and a space %20. The outcome is plain ASCII, which is why
// fromLatin1 loses nothing.
QString Encoded(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// The values are encoded one at a time, which leaves the & and = written here as the only
// separators. An empty description is still sent, as "&D=". Mind that the address comes last in
// the parameters but first in the query.
QString FormPath(const QString &title, const QString &description, const QString &address)
{
    return QStringLiteral("/suggest?L=") + Encoded(address) + QStringLiteral("&T=") +
           Encoded(title) + QStringLiteral("&D=") + Encoded(description);
}

// The titles a page lists, in order, read back as a browser shows them.
QStringList PageTitles(const QByteArray &html)
{
    // Ties a title to the start of a list entry, so other headings on the page do not count. The
    // capture ends at the first "<": a title whose markup was not escaped fails to match and shows
    // up as a missing title.
    static const QRegularExpression heading(QStringLiteral("<li>\\n<h2 dir=\"auto\">([^<]*)</h2>"));
    QStringList titles;
    for (auto match = heading.globalMatch(QString::fromUtf8(html)); match.hasNext();) {
        // The ampersand must be put back last. The title "&lt;b&gt;" arrives as
        // "&amp;lt;b&amp;gt;"; with &amp; replaced first, the next steps would turn it into "<b>",
        // which is not what a browser shows.
        titles << match.next().captured(1)
                      .replace(QStringLiteral("&lt;"), QStringLiteral("<"))
                      .replace(QStringLiteral("&gt;"), QStringLiteral(">"))
                      .replace(QStringLiteral("&quot;"), QStringLiteral("\""))
                      .replace(QStringLiteral("&#39;"), QStringLiteral("'"))
                      .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    }
    return titles;
}

// Gives the value of the first header with that name, in whatever case either is written. A
// missing header and an empty one both come back empty, which the gzip test uses to show that a
// header is absent.
QByteArray Header(const QByteArray &head, const QByteArray &name)
{
    // Splitting at the line feed leaves a carriage return at the end of each line; trimmed() takes
    // it off together with the space after the colon.
    for (const QByteArray &line : head.split('\n')) {
        if (line.toLower().startsWith(name.toLower() + ':'))
            return line.mid(name.size() + 1).trimmed();
    }
    return {};
}

// Unpacks a complete gzip body in one call. Whatever goes wrong gives an empty array, so a
// comparison with the plain body then fails by itself.
QByteArray Gunzipped(const QByteArray &packed)
{
    z_stream stream{};
    // 31 is the largest window, 15, plus 16, which tells zlib to expect a gzip header and trailer
    // instead of its own format.
    if (inflateInit2(&stream, 31) != Z_OK)
        return {};
    // A single call to inflate needs room for the whole result: 64 << 20 is 67108864 bytes. A
    // longer body would not reach the end of the stream and would come back empty.
    QByteArray out(64 << 20, '\0');
    // zlib declares its input pointer without const although inflate only reads from it, hence the
    // cast.
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(packed.data()));
    stream.avail_in = uInt(packed.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    const int done = inflate(&stream, Z_FINISH);
    // Cuts the zero-filled buffer down to the bytes that were written; without this no comparison
    // of lengths or content could hold.
    out.resize(qsizetype(stream.total_out));
    inflateEnd(&stream);
    // The end of the stream is reported only after the checksum and length in the gzip trailer
    // have matched, so a body cut short is refused too.
    return done == Z_STREAM_END ? out : QByteArray();
}

// Writes out the whole request, so that a test decides which headers are sent. Each line in
// headers must bring its own line end, because the empty line that closes the head follows at
// once. The path must be percent-encoded already.
QByteArray Request(const QString &host, const QString &path, const QByteArray &headers = {})
{
    return "GET " + path.toUtf8() + " HTTP/1.1\r\nHost: " + host.toUtf8() +
           "\r\nConnection: close\r\n" + headers + "\r\n";
}

} // namespace

// Qt Test runs the slots in the order they are declared. search, headersAndRevalidation, gzip,
// feedLists and ownAddressAndChannelLink share the server from seeded(), so a test that changes
// its database has to put the four feeds back as they were. The others start a server of their own
// on a fresh database.
class TestDirectoryWeb : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void search_data();
    void search();
    void suggestionForm_data();
    void suggestionForm();
    void hostileValues_data();
    void hostileValues();
    void headersAndRevalidation();
    void gzip();
    void searchCap();
    void feedLists();
    void ownAddressAndChannelLink();

private:
    QString freshDatabase();
    QString host(int offset) const { return QStringLiteral("127.0.0.%1").arg(hostBase + offset); }
    // Starts the shared server on first use. The class keeps ownership, and null means that it
    // could not be filled or started, so callers check before they use it.
    DirectoryServer *seeded();

    bool postgresql = false;
    // The value given here does not last: initTestCase overwrites it from the environment before a
    // test runs.
    int hostBase = 220;
    // Counts up for the whole run and is not set back, so each call of freshDatabase gets a name
    // not used before.
    int databases = 0;
    std::unique_ptr<Postgres> postgres;
    std::unique_ptr<DirectoryServer> seededServer;
    QString seededDatabase;
    // Being declared last, this directory is destroyed first, and its SQLite files go with it.
    // That is why cleanupTestCase stops the shared server explicitly and does not leave it to the
    // destructor.
    QTemporaryDir files;
};

// When a check in here fails, Qt Test runs none of the test functions, so they can rely on the
// host base, the directory and, if asked for, PostgreSQL.
void TestDirectoryWeb::initTestCase()
{
    // Any other value, and no value at all, means SQLite.
    postgresql = qEnvironmentVariable("WIRELARK_TEST_DATABASE") == QLatin1String("postgresql");
    // Gives 0 when the variable is unset or not a number, and the range check below then stops the
    // run.
    hostBase = qEnvironmentVariableIntValue("WIRELARK_TEST_HOST_BASE");
    QVERIFY(hostBase >= 220 && hostBase <= 225);
    QVERIFY(files.isValid());
    if (postgresql) {
        postgres = std::make_unique<Postgres>();
        QString error;
        QVERIFY2(postgres->start(&error), qPrintable(error));
    }
}

// The directory server goes first, while the database it is connected to still runs. Both pointers
// may be empty here, for instance on SQLite, and reset() does nothing then.
void TestDirectoryWeb::cleanupTestCase()
{
    seededServer.reset();
    postgres.reset();
}

// Returns an address that both the commands and the server accept. For SQLite it only composes a
// file name, so it cannot fail; for PostgreSQL it creates the database and returns an empty string
// when that fails.
QString TestDirectoryWeb::freshDatabase()
{
    // The counter goes up before it is used, so the first name is web1 and the second web2.
    const QString name = QStringLiteral("web%1").arg(++databases);
    if (!postgresql)
        return QStringLiteral("sqlite:") + files.filePath(name + QStringLiteral(".db"));
    QString error;
    QString address = postgres->createDatabase(name, &error);
    // The reason is printed here, since callers see only the empty address.
    if (address.isEmpty())
        qWarning("%s", qPrintable(error));
    return address;
}

// One server with the seeded feeds, listed with the moderation command.
DirectoryServer *TestDirectoryWeb::seeded()
{
    // Later tests and data rows get the running server. After a failed start the pointer is empty
    // again, and the next caller tries anew with another database.
    if (seededServer)
        return seededServer.get();
    seededDatabase = freshDatabase();
    // The feeds go in before the server starts, so its first page has them and no test needs to
    // wait. In a new database they take the numbers 1 to 4, which headersAndRevalidation counts on
    // when it removes number 5.
    for (const Feed &feed : Seeded) {
        const CommandResult added =
            RunCommand(seededDatabase, {QStringLiteral("add"), feed.address, QStringLiteral("--title"),
                                        feed.title, QStringLiteral("--description"),
                                        feed.description});
        // Gives up before a server exists. A half-filled database is then not used again, because
        // the next call makes a fresh one.
        if (added.exitCode != 0) {
            qWarning("%s", qPrintable(added.err));
            return nullptr;
        }
    }
    // Port 80 is the default for http, so the addresses the tests build from the host need no
    // port.
    seededServer = std::make_unique<DirectoryServer>(host(0), 80, seededDatabase,
                                                     QStringList{QStringLiteral("--title"),
                                                                 QStringLiteral("Web test")});
    QString error;
    if (!seededServer->start(&error)) {
        qWarning("%s", qPrintable(error));
        // Drops the server that did not start; otherwise the check at the top would hand it out to
        // the next test.
        seededServer.reset();
    }
    return seededServer.get();
}

// The expected titles stand in the order the page must list them, by title, whichever field a word
// was found in.
void TestDirectoryWeb::search_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("titles");

    const QString cafe = Seeded[0].title;
    const QString harbour = Seeded[1].title;
    const QString lighthouse = Seeded[2].title;
    const QString unicode = Seeded[3].title;
    QTest::newRow("no query: all, by title") << QString()
                                             << QStringList{cafe, harbour, lighthouse, unicode};
    QTest::newRow("accents dropped") << QStringLiteral("cafe societe") << QStringList{cafe};
    // Mixes both forms on purpose: the plain U must find the "Ü" of the title, the accented "Ï"
    // its own letter, and both in the other case.
    QTest::newRow("accents typed, other case")
        << QStringLiteral("UNÏCODE") << QStringList{unicode};
    // "harb" begins "harbour" in the description of the first feed and "HARBOUR" in the title of
    // the second.
    QTest::newRow("word prefix, title and description")
        << QStringLiteral("harb") << QStringList{cafe, harbour};
    QTest::newRow("words in the address") << QStringLiteral("lamps atom") << QStringList{lighthouse};
    // The first feed has "harbour" but no "quay". The second has one word in its title and the
    // other in its description, so the words may be spread over the fields.
    QTest::newRow("every word must match") << QStringLiteral("harbour quay") << QStringList{harbour};
    QTest::newRow("no match") << QStringLiteral("submarine") << QStringList{};
    // Nothing is left to search for once the punctuation is gone, and that must act like no query,
    // not like a word that matches nothing.
    QTest::newRow("punctuation only: the whole list")
        << QStringLiteral("?!") << QStringList{cafe, harbour, lighthouse, unicode};
    // Taken as words these match no feed. Were the text run as part of a statement, 1=1 would hold
    // for every row and the list would not be empty.
    QTest::newRow("SQL in the words") << QStringLiteral("' OR 1=1 --") << QStringList{};
}

void TestDirectoryWeb::search()
{
    QFETCH(QString, query);
    QFETCH(QStringList, titles);

    DirectoryServer *server = seeded();
    QVERIFY(server);
    // The row without a query asks for the bare page, not for "/?q=", so both ways to the list are
    // covered.
    const HttpAnswer answer =
        server->get(query.isEmpty() ? QStringLiteral("/") : QStringLiteral("/?q=") + Encoded(query));
    QCOMPARE(answer.status, 200);
    QCOMPARE(Header(answer.head, "Content-Type"), QByteArray("text/html; charset=utf-8"));
    // One comparison of whole lists catches a missing title, a title too many and a wrong order.
    QCOMPARE(PageTitles(answer.body), titles);
    const QString page = QString::fromUtf8(answer.body);
    QVERIFY(page.startsWith(QStringLiteral("<!DOCTYPE html>")));
    // What a screen reader finds its way by, on every page.
    for (const QString &landmark :
         {QStringLiteral("<header>"), QStringLiteral("<main>"), QStringLiteral("role=\"search\""),
          QStringLiteral("<label for=\"q\">"), QStringLiteral("<label for=\"L\">"),
          QStringLiteral("<html lang=\"en\">")})
        QVERIFY2(page.contains(landmark), qPrintable(landmark));
    // Each feed: its subscribe link in the feed: form, the plain address and its site.
    for (const Feed &feed : Seeded) {
        if (!titles.contains(feed.title))
            continue;
        // The closing quote belongs to the searched text: without it, an address that merely
        // begins with this one would pass.
        QVERIFY(page.contains(QStringLiteral("href=\"feed:") + feed.address + u'"'));
        QVERIFY(page.contains(QStringLiteral("href=\"") + feed.address + u'"'));
        QVERIFY(page.contains(QStringLiteral("href=\"") + QUrl(feed.address).adjusted(QUrl::RemovePath).toString() + QStringLiteral("/\"")));
    }
}

// "words" is text the answer must contain, and "pending" is how many suggestions the database
// holds afterwards, those the test sent beforehand included.
void TestDirectoryWeb::suggestionForm_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("words");
    QTest::addColumn<int>("pending");

    QTest::newRow("stored") << FormPath(QStringLiteral("Tide tables"), QStringLiteral("High and low"),
                                        QStringLiteral("https://tides.example/feed.xml"))
                            << 200 << QStringLiteral("Thank you") << 1;
    // Written by hand because FormPath would send a space as %20, while a browser's form sends
    // "+". The empty D field must be accepted as well.
    QTest::newRow("as a browser sends an empty field and spaces")
        << QStringLiteral("/suggest?L=http%3A%2F%2Fspaces.example%2Frss&T=Two+words&D=")
        << 200 << QStringLiteral("waits for approval") << 1;
    QTest::newRow("no address") << FormPath(QStringLiteral("x"), QString(), QString()) << 400
                                << QStringLiteral("The feed address is missing.") << 0;
    // This has a scheme, so it is refused for not being http or https and not for being malformed.
    QTest::newRow("not a web address")
        << FormPath(QStringLiteral("x"), QString(), QStringLiteral("javascript:alert(1)")) << 400
        << QStringLiteral("The feed address is not an http or https address") << 0;
    // 201 characters is one more than the limit, the shortest title that must be refused.
    QTest::newRow("title too long")
        << FormPath(QString(201, u'x'), QString(), QStringLiteral("https://long.example/"))
        << 400 << QStringLiteral("The title is longer than 200 characters.") << 0;
    // The one pending suggestion is the one the test sends first to use up the limit; the refused
    // one must not be stored.
    QTest::newRow("over the hourly limit")
        << FormPath(QStringLiteral("x"), QString(), QStringLiteral("https://second.example/"))
        << 429 << QStringLiteral("Too many suggestions") << 1;
}

// Each row gets its own database and server, since the limit of one suggestion an hour would
// otherwise turn every row after the first stored one into a 429.
void TestDirectoryWeb::suggestionForm()
{
    QFETCH(QString, path);
    QFETCH(int, status);
    QFETCH(QString, words);
    QFETCH(int, pending);

    const QString database = freshDatabase();
    QVERIFY(!database.isEmpty());
    DirectoryServer server(host(1), 80, database,
                           {QStringLiteral("--hourly-limit"), QStringLiteral("1")});
    QString error;
    QVERIFY2(server.start(&error), qPrintable(error));
    // Spends the only suggestion of this hour, so that the row's own request is one too many.
    if (status == 429)
        QCOMPARE(server.get(FormPath(QStringLiteral("first"), QString(),
                                     QStringLiteral("https://first.example/")))
                     .status,
                 200);
    const HttpAnswer answer = server.get(path);
    QCOMPARE(answer.status, status);
    QCOMPARE(Header(answer.head, "Content-Type"), QByteArray("text/html; charset=utf-8"));
    // Unlike the lists, which may be cached for five minutes, this answer belongs to a single
    // submission and must not be kept.
    QCOMPARE(Header(answer.head, "Cache-Control"), QByteArray("no-store"));
    QVERIFY2(answer.body.contains(words.toUtf8()), answer.body.constData());
    // Thanked only when stored; a refusal offers the form again.
    QCOMPARE(answer.body.contains("Thank you"), status == 200);
    // The opening tag is searched for up to its class, which tells the suggestion form from the
    // search form.
    QCOMPARE(answer.body.contains("<form class=\"suggest\""), status != 200);
    // 3600 seconds is the hour after which the hourly limit allows another suggestion.
    if (status == 429)
        QCOMPARE(Header(answer.head, "Retry-After"), QByteArray("3600"));
    // Read through the command and not through the page, so this checks what reached the database.
    // It prints one line for each suggestion, and counting line ends counts suggestions.
    const QString stored = RunCommand(database, {QStringLiteral("suggestions")}).out;
    QCOMPARE(stored.count(u'\n'), pending);
}

// Each row aims at another place in the HTML: element text, a quoted attribute, a link target, and
// text that already looks escaped.
void TestDirectoryWeb::hostileValues_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("address");

    QTest::newRow("markup in the title")
        << QStringLiteral("<script>alert(1)</script><img src=x onerror=alert(2)>")
        << QStringLiteral("plain") << QStringLiteral("https://markup.example/feed");
    // Both kinds of quote occur, as an attribute may be enclosed in either. The address has the
    // double one as %22 and the single one as it is.
    QTest::newRow("quotes that would end an attribute")
        << QStringLiteral("\" onmouseover=\"alert(1)") << QStringLiteral("' autofocus onfocus='x")
        << QStringLiteral("https://quotes.example/feed?a=%22b%22&c='d'");
    // Decoded, %22%3E would be the quote and bracket that end the attribute and the tag. The page
    // has to write the address without decoding it.
    QTest::newRow("an address that closes the tag")
        << QStringLiteral("tag") << QString()
        << QStringLiteral("https://close.example/'%22%3E%3Cscript%3Ealert(1)%3C/script%3E");
    // Text that holds entities must be escaped once more, or "&lt;b&gt;" would be shown as "<b>".
    // The description tries to close the element that the page's content stands in.
    QTest::newRow("entities and a bidirectional override")
        << QStringLiteral("&lt;b&gt; &amp; \u202Eevil") << QStringLiteral("</textarea></main>")
        << QStringLiteral("https://entities.example/feed");
}

// Sends the values through the public form, waits until they are listed, and then examines the
// HTML both for the marks of each row and for general rules on attributes and links.
void TestDirectoryWeb::hostileValues()
{
    QFETCH(QString, title);
    QFETCH(QString, description);
    QFETCH(QString, address);

    const QString database = freshDatabase();
    QVERIFY(!database.isEmpty());
    // Lists a suggestion without a moderator, so the values reach the public page through the form
    // alone.
    DirectoryServer server(host(2), 80, database, {QStringLiteral("--approve-all")});
    QString error;
    QVERIFY2(server.start(&error), qPrintable(error));
    QCOMPARE(server.get(FormPath(title, description, address)).status, 200);

    // Listed at once; the page shows it within a second.
    QTRY_COMPARE_WITH_TIMEOUT(PageTitles(server.get(QStringLiteral("/")).body),
                              QStringList{title}, 5000);
    // Fetched once more because the macro above keeps none of its answers; by now the feed is
    // known to be on the page.
    const HttpAnswer page = server.get(QStringLiteral("/"));
    QCOMPARE(page.status, 200);
    // Shown as the text it is, and nothing of it became markup.
    const QString html = QString::fromUtf8(page.body);
    // The page itself uses neither scripts nor images, so any such tag must have come from the
    // feed. The bracket is left off the end to catch a tag with attributes too.
    QVERIFY(!html.contains(QStringLiteral("<script")));
    QVERIFY(!html.contains(QStringLiteral("<img")));
    // Escaped, the title holds onmouseover=&quot; and does not match. Only a quote that came
    // through raw does.
    QVERIFY(!html.contains(QStringLiteral("onmouseover=\"")));
    QVERIFY(!html.contains(QStringLiteral("</textarea></main>")));
    QCOMPARE(html.count(QStringLiteral("<main>")), 1);
    // Every attribute value is quoted and holds no quote of its own.
    static const QRegularExpression attribute(QStringLiteral("\\s[a-z-]+=\"([^\"]*)\""));
    // The pattern takes a value up to the next double quote, so that kind cannot be in the
    // capture. What is left to check is the single quote, which the rows with quotes in the
    // address bring in.
    for (auto match = attribute.globalMatch(html); match.hasNext();)
        QVERIFY(!match.next().captured(1).contains(u'\''));
    // The feed's links hold the stored address, percent-encoded, and only web schemes.
    static const QRegularExpression href(QStringLiteral("href=\"([^\"]*)\""));
    // Goes through all links of the page, its own included: those begin with "/", a feed's with
    // http or feed:http. A javascript: target would fail here.
    for (auto match = href.globalMatch(html); match.hasNext();) {
        const QString target = match.next().captured(1);
        QVERIFY2(target.startsWith(u'/') || target.startsWith(QStringLiteral("http")) ||
                     target.startsWith(QStringLiteral("feed:http")),
                 qPrintable(target));
        QVERIFY2(!target.contains(u'<') && !target.contains(u'>'), qPrintable(target));
    }
    // The search page shows it the same way.
    const HttpAnswer found = server.get(QStringLiteral("/?q=") + Encoded(title.left(12)));
    // The first 12 characters of the first row's title are "<script>aler", so here the query
    // carries the tag as well as the feed found by it.
    QVERIFY(!QString::fromUtf8(found.body).contains(QStringLiteral("<script")));
}

// Takes the headers and validators of every list while nothing changes, then adds a feed to see
// the validators change, and finally removes it again. The removal matters to later tests, which
// compare the shared list with Seeded.
void TestDirectoryWeb::headersAndRevalidation()
{
    DirectoryServer *server = seeded();
    QVERIFY(server);
    const QStringList paths = {QStringLiteral("/"), QStringLiteral("/?q=harbour"),
                               QStringLiteral("/feedlist.xml"), QStringLiteral("/new.xml"),
                               QStringLiteral("/feeds.opml"), QStringLiteral("/feeds.json")};
    for (const QString &path : paths) {
        const HttpAnswer answer = Exchange(server->host, server->port, Request(server->host, path));
        QCOMPARE(answer.status, 200);
        QCOMPARE(Header(answer.head, "Content-Security-Policy"),
                 QByteArray("default-src 'none'; style-src 'self'; img-src 'none'; "
                            "form-action 'self'; frame-ancestors 'none'; base-uri 'none'"));
        QCOMPARE(Header(answer.head, "X-Content-Type-Options"), QByteArray("nosniff"));
        QCOMPARE(Header(answer.head, "Referrer-Policy"), QByteArray("no-referrer"));
        QCOMPARE(Header(answer.head, "Cache-Control"), QByteArray("max-age=300"));
        const QByteArray etag = Header(answer.head, "ETag");
        const QByteArray modified = Header(answer.head, "Last-Modified");
        // A leading quote also means that the tag is a strong one, without the W/ prefix.
        QVERIFY2(etag.startsWith('"') && etag.endsWith('"'), qPrintable(path));
        // The C locale reads the English names of days and months whatever the language of the
        // machine.
        QVERIFY(QLocale::c()
                    .toDateTime(QString::fromLatin1(modified),
                                QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"))
                    .isValid());
        // Every answer is dated, the page and lists sent from their files among them.
        QDateTime date = QLocale::c().toDateTime(QString::fromLatin1(Header(answer.head, "Date")),
                                                 QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"));
        // The pattern treats GMT as plain text, so the time was read as local time. This keeps the
        // clock reading and corrects the zone; without it, a machine two hours off UTC would miss
        // the limit below by 7200 seconds.
        date.setTimeZone(QTimeZone::utc());
        QVERIFY2(date.isValid(), qPrintable(path));
        QVERIFY(std::abs(date.secsTo(QDateTime::currentDateTimeUtc())) < 60);

        // 304 without a body to either validator; If-None-Match wins over a date that
        // would match.
        struct Case
        {
            // Complete header lines with their line ends, as Request expects them.
            QByteArray headers;
            int status;
        };
        // A matching tag may stand anywhere in the list and may carry W/, since If-None-Match
        // compares weakly. The date of 2000 is older than the list, so the list is sent. In the
        // row with both headers the date alone would give 304, but the tag decides. A date that
        // cannot be read is ignored.
        const Case cases[] = {
            {"If-None-Match: " + etag + "\r\n", 304},
            {"If-None-Match: \"other\", " + etag + "\r\n", 304},
            {"If-None-Match: W/" + etag + "\r\n", 304},
            {"If-None-Match: \"other\"\r\n", 200},
            {"If-Modified-Since: " + modified + "\r\n", 304},
            {"If-Modified-Since: Sat, 01 Jan 2000 00:00:00 GMT\r\n", 200},
            {"If-None-Match: \"other\"\r\nIf-Modified-Since: " + modified + "\r\n", 200},
            {"If-Modified-Since: not a date\r\n", 200},
        };
        for (const Case &c : cases) {
            const HttpAnswer again =
                Exchange(server->host, server->port, Request(server->host, path, c.headers));
            QVERIFY2(again.status == c.status, qPrintable(path + u' ' + QString::fromLatin1(c.headers)));
            // A 304 repeats the tag, so that a cache knows which stored copy it may go on using.
            if (c.status == 304) {
                QVERIFY(again.body.isEmpty());
                QCOMPARE(Header(again.head, "ETag"), etag);
            }
        }
    }

    // The stylesheet is the page's only resource, kept a day.
    const HttpAnswer style = server->get(QStringLiteral("/style.css"));
    QCOMPARE(style.status, 200);
    QCOMPARE(Header(style.head, "Content-Type"), QByteArray("text/css; charset=utf-8"));
    // 86400 seconds are 24 hours of 3600 seconds.
    QCOMPARE(Header(style.head, "Cache-Control"), QByteArray("max-age=86400"));
    QVERIFY(style.body.contains("prefers-color-scheme: dark"));
    // A url() would make the browser fetch something more, and the policy checked above allows no
    // images.
    QVERIFY(!style.body.contains("url("));

    // A change of the list changes the validators, and the page, both lists and the search
    // show it together: once the page has it, the lists are there at once, never a 503.
    const QByteArray before = Header(server->get(QStringLiteral("/")).head, "ETag");
    // The command writes to the database behind the running server, which has to notice the change
    // by itself. Hence the wait of up to five seconds that follows.
    QCOMPARE(RunCommand(seededDatabase, {QStringLiteral("add"), QStringLiteral("https://new.example/rss"),
                                         QStringLiteral("--title"), QStringLiteral("Newcomer")})
                 .exitCode,
             0);
    QTRY_VERIFY_WITH_TIMEOUT(Header(server->get(QStringLiteral("/")).head, "ETag") != before, 5000);
    // The part of the tag before the first hyphen is common to the page and the lists, while the
    // rest may differ. The opening quote stays on, but it does so on both sides of the comparison.
    const QByteArray version = Header(server->get(QStringLiteral("/")).head, "ETag").split('-').first();
    for (const QString &path : {QStringLiteral("/feeds.opml"), QStringLiteral("/feeds.json")}) {
        // Asked once, without a retry, because a list that lagged behind the page is exactly what
        // this has to catch.
        const HttpAnswer list = server->get(path);
        QCOMPARE(list.status, 200);
        QVERIFY(list.body.contains("https://new.example/rss"));
        QCOMPARE(Header(list.head, "ETag").split('-').first(), version);
    }
    QCOMPARE(PageTitles(server->get(QStringLiteral("/?q=newcomer")).body), QStringList{"Newcomer"});
    // The four seeded feeds have the numbers 1 to 4, so the newcomer is number 5.
    QCOMPARE(RunCommand(seededDatabase, {QStringLiteral("remove"), QStringLiteral("5")}).exitCode, 0);
    // Waiting here also ensures that the tests after this one find the server showing the old list
    // again.
    QTRY_VERIFY_WITH_TIMEOUT(
        !server->get(QStringLiteral("/feeds.opml")).body.contains("https://new.example/rss"), 5000);
    QCOMPARE(PageTitles(server->get(QStringLiteral("/?q=newcomer")).body), QStringList());
}

// Fetches each path three times: without a word on encodings, with gzip allowed, and with gzip
// ruled out.
void TestDirectoryWeb::gzip()
{
    DirectoryServer *server = seeded();
    QVERIFY(server);
    for (const QString &path : {QStringLiteral("/"), QStringLiteral("/feeds.opml"),
                                QStringLiteral("/feeds.json")}) {
        const HttpAnswer plain = Exchange(server->host, server->port, Request(server->host, path));
        // gzip comes second and with a lower weight than deflate, yet it has to be chosen. A
        // server that looks only at the first name would fail.
        const HttpAnswer packed = Exchange(server->host, server->port,
                                           Request(server->host, path,
                                                   "Accept-Encoding: deflate, gzip;q=0.5\r\n"));
        // A weight of 0 forbids the encoding, so finding the name gzip in the header is not enough
        // to use it.
        const HttpAnswer refused = Exchange(server->host, server->port,
                                            Request(server->host, path, "Accept-Encoding: gzip;q=0\r\n"));
        QCOMPARE(plain.status, 200);
        QCOMPARE(packed.status, 200);
        QCOMPARE(Header(packed.head, "Content-Encoding"), QByteArray("gzip"));
        QCOMPARE(Header(packed.head, "Vary"), QByteArray("Accept-Encoding"));
        // The plain answer needs Vary too: a cache that stored it without would hand it to every
        // client, whatever encodings it asked for.
        QCOMPARE(Header(plain.head, "Vary"), QByteArray("Accept-Encoding"));
        QVERIFY(Header(plain.head, "Content-Encoding").isEmpty());
        QVERIFY(Header(refused.head, "Content-Encoding").isEmpty());
        // A strong tag stands for exact bytes, and the two forms differ in theirs. With one tag
        // for both, a cache could confirm the wrong form.
        QVERIFY(Header(packed.head, "ETag") != Header(plain.head, "ETag"));
        QCOMPARE(Gunzipped(packed.body), plain.body);
    }
}

void TestDirectoryWeb::searchCap()
{
    // More feeds match than a page shows: the first by title, and a note to narrow it.
    QFile file(files.filePath(QStringLiteral("many.opml")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("<?xml version=\"1.0\"?><opml version=\"2.0\"><head><title>t</title></head><body>");
    // Makes 130 feeds numbered 000 to 129. The leading zeros make the order by title the order by
    // number, and one arg() call fills both places marked %1, in the title and in the host.
    for (int i = 0; i < 130; ++i)
        file.write(QStringLiteral("<outline type=\"rss\" text=\"Tide table %1\" "
                                  "xmlUrl=\"https://tides%1.example/rss\"/>")
                       .arg(i, 3, 10, QLatin1Char('0'))
                       .toUtf8());
    file.write("</body></opml>");
    // Closed before the import runs, so that everything written is in the file when another
    // process reads it.
    file.close();
    const QString database = freshDatabase();
    QCOMPARE(RunCommand(database, {QStringLiteral("import"), file.fileName()}).exitCode, 0);
    // Address 1 is free again, as the servers of suggestionForm ended with their rows.
    DirectoryServer server(host(1), 80, database);
    QString error;
    QVERIFY2(server.start(&error), qPrintable(error));

    struct Case
    {
        QString query;
        int shown;
        // The three digits that end the first title shown.
        QString first;
        bool note;
    };
    // "tide" matches all 130 and is cut to 100. "tide 12" needs a word that begins with 12, which
    // is 120 to 129, ten feeds; 012 and 112 do not count. "tides1" is found only in the addresses,
    // tides100 to tides129, thirty feeds.
    const Case cases[] = {{QStringLiteral("tide"), 100, QStringLiteral("000"), true},
                          {QStringLiteral("tide 12"), 10, QStringLiteral("120"), false},
                          {QStringLiteral("tides1"), 30, QStringLiteral("100"), false}};
    for (const Case &c : cases) {
        const HttpAnswer answer = server.get(QStringLiteral("/?q=") + Encoded(c.query));
        QCOMPARE(answer.status, 200);
        const QStringList titles = PageTitles(answer.body);
        QCOMPARE(titles.size(), c.shown);
        QCOMPARE(titles.first(), QStringLiteral("Tide table ") + c.first);
        // Compared with the expected value, so a note on a list that was not cut fails as well.
        QVERIFY2(answer.body.contains("add a word to narrow the search") == c.note,
                 qPrintable(c.query));
    }
    // The whole list on one page is cut too, and the lists hold every feed.
    QVERIFY(server.get(QStringLiteral("/")).body.contains("Tide table 129"));
    // Each feed is one outline element, so the OPML has all 130 while a search page ends at 100.
    QCOMPARE(server.get(QStringLiteral("/feeds.opml")).body.count("<outline"), 130);
}

// Reads both lists with real parsers and compares them feed by feed with Seeded, then imports the
// served OPML into an empty directory.
void TestDirectoryWeb::feedLists()
{
    DirectoryServer *server = seeded();
    QVERIFY(server);

    // OPML 2.0 that the directory's own import reads back whole.
    const HttpAnswer opml = server->get(QStringLiteral("/feeds.opml"));
    QCOMPARE(opml.status, 200);
    QXmlStreamReader xml(opml.body);
    QList<Feed> outlines;
    QStringList sites;
    QString version;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const auto attributes = xml.attributes();
        if (xml.name() == QLatin1String("opml"))
            version = attributes.value(QLatin1String("version")).toString();
        if (xml.name() != QLatin1String("outline"))
            continue;
        QCOMPARE(attributes.value(QLatin1String("type")), QLatin1String("rss"));
        // Readers differ in which of the two attributes they show, so both must hold the title.
        QCOMPARE(attributes.value(QLatin1String("text")), attributes.value(QLatin1String("title")));
        outlines.append({attributes.value(QLatin1String("title")).toString(),
                         attributes.value(QLatin1String("description")).toString(),
                         attributes.value(QLatin1String("xmlUrl")).toString()});
        // Kept apart because Feed has no field for it; the JSON part below compares with the same
        // list.
        sites << attributes.value(QLatin1String("htmlUrl")).toString();
    }
    // atEnd() also turns true at an error, so without this check a list broken off in the middle
    // would look like one that was read to its end.
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    QCOMPARE(version, QStringLiteral("2.0"));
    QCOMPARE(outlines.size(), Seeded.size());
    // Comparing by index works because Seeded is itself in order of title, as the lists are. The
    // sizes were compared first, which keeps the indexes within range.
    for (qsizetype i = 0; i < Seeded.size(); ++i) {
        QCOMPARE(outlines[i].title, Seeded[i].title);
        QCOMPARE(outlines[i].address, Seeded[i].address);
        QCOMPARE(outlines[i].description, Seeded[i].description);
        QCOMPARE(sites[i], QUrl(Seeded[i].address).adjusted(QUrl::RemovePath).toString() + u'/');
    }
    QFile file(files.filePath(QStringLiteral("served.opml")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(opml.body);
    file.close();
    // An empty database, so that no feed counts as already listed: the expected line is "listed 4,
    // already listed 0, unusable 0".
    const QString copy = freshDatabase();
    const CommandResult imported = RunCommand(copy, {QStringLiteral("import"), file.fileName()});
    QCOMPARE(imported.exitCode, 0);
    QCOMPARE(imported.out, QStringLiteral("listed %1, already listed 0, unusable 0\n").arg(Seeded.size()));

    // JSON with every feed and the date it was listed.
    const HttpAnswer json = server->get(QStringLiteral("/feeds.json"));
    QCOMPARE(json.status, 200);
    QCOMPARE(Header(json.head, "Content-Type"), QByteArray("application/json"));
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(json.body, &parseError);
    QVERIFY2(parseError.error == QJsonParseError::NoError, qPrintable(parseError.errorString()));
    // A missing or misnamed member gives an empty array here, and the comparison of sizes then
    // fails.
    const QJsonArray feeds = document.object().value(QLatin1String("feeds")).toArray();
    QCOMPARE(feeds.size(), Seeded.size());
    for (qsizetype i = 0; i < Seeded.size(); ++i) {
        const QJsonObject feed = feeds[i].toObject();
        QCOMPARE(feed.value(QLatin1String("title")).toString(), Seeded[i].title);
        QCOMPARE(feed.value(QLatin1String("description")).toString(), Seeded[i].description);
        QCOMPARE(feed.value(QLatin1String("address")).toString(), Seeded[i].address);
        QCOMPARE(feed.value(QLatin1String("site")).toString(), sites[i]);
        const QDateTime added =
            QDateTime::fromString(feed.value(QLatin1String("added")).toString(), Qt::ISODate);
        QVERIFY(added.isValid());
        // The feeds were added when the shared server was first needed, maybe several tests ago,
        // so the limit is ten minutes and not a few seconds.
        QVERIFY(qAbs(added.secsTo(QDateTime::currentDateTimeUtc())) < 600);
    }
}

// Checks what the directory says about its own address, and that both ways to suggest a feed
// refuse that address.
void TestDirectoryWeb::ownAddressAndChannelLink()
{
    DirectoryServer *server = seeded();
    QVERIFY(server);
    // What "visit" opens on the directory's list is its page.
    const HttpAnswer list = server->get(QStringLiteral("/feedlist.xml"));
    const QString home = QStringLiteral("http://") + server->host + u'/';
    QVERIFY(list.body.contains("<link>" + home.toUtf8() + "</link>"));
    QCOMPARE(server->get(QStringLiteral("/")).status, 200);
    // The page answers at "/" alone; no second name for it exists.
    QCOMPARE(server->get(QStringLiteral("/index.html")).status, 404);

    // The directory's own addresses are no feeds to suggest, by either door; another path
    // on its host is.
    for (const QString &path : {QStringLiteral("feedlist.xml"), QStringLiteral("new.xml"),
                                QStringLiteral("feeds.opml"), QString()}) {
        // The empty path in the list stands for the page itself.
        const QString address = home + path;
        const HttpAnswer form = server->get(FormPath(QStringLiteral("me"), QString(), address));
        QCOMPARE(form.status, 400);
        QVERIFY(form.body.contains("own address"));
        // The second way in, used by feed readers, with the same two fields. It must refuse with
        // the same explanation as the form.
        const HttpAnswer reader = server->get(QStringLiteral("/feedadd.php?T=me&L=") + Encoded(address));
        QCOMPARE(reader.status, 400);
        QVERIFY(reader.body.contains("own address"));
    }
    // No other test sends a suggestion to the shared server, so an empty list proves that none of
    // the refused ones was stored.
    QCOMPARE(RunCommand(seededDatabase, {QStringLiteral("suggestions")}).out, QString());
}

// Gives the event loop that Qt's networking and timers need, without asking for a display.
QTEST_GUILESS_MAIN(TestDirectoryWeb)
#include "tst_directoryweb.moc"
