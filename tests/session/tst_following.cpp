// SPDX-License-Identifier: GPL-3.0-or-later
// The followed feeds: fetched in the background through stand-in clients, kept in a store in
// a temporary folder, listed with their unread counts and problems; read marks across a
// restart, conditional requests, reading on across feeds, OPML import and export, and the
// command line's --import and --export through the built program.
#include "parsing/opml.h"
#include "retrieval/feedaddress.h"
#include "session/following.h"
#include "testplatform.h"

#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The longest a test waits for a signal, in milliseconds. Slower steps multiply it: the locked
// store is given three times as much, 15 s, and a run of the built program four times, 20 s.
constexpr int WaitMs = 5000;

// Builds a whole HTTP/1.1 response. Header lines passed in lines must each end in \r\n, since
// Content-Length follows them directly. The length is counted from body, so response(404, "Not
// Found") gives "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n".
QByteArray response(int status, const QByteArray &reason, const QByteArray &lines = {},
                    const QByteArray &body = {})
{
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n" + lines +
           "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// A harbour's news as a small RSS 2.0 feed: a dated item with HTML, one with plain text and
// an enclosure, an older one known by its link alone, and one without a date.
const QByteArray HarbourFeed =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<rss version=\"2.0\" xmlns:content=\"http://purl.org/rss/1.0/modules/content/\">\n"
    "<channel><title>Harbour news</title><link>http://harbour.example/</link>\n"
    "<ttl>60</ttl>\n"
    "<item><title>Ferry times</title><link>http://harbour.example/ferry</link>"
    "<guid>harbour-ferry</guid><pubDate>Tue, 05 Mar 2024 09:00:00 GMT</pubDate>"
    "<description>&lt;p&gt;New &lt;b&gt;summer&lt;/b&gt; times&lt;/p&gt;</description></item>\n"
    "<item><title>Quay closed</title><guid>harbour-quay</guid>"
    "<pubDate>Wed, 06 Mar 2024 09:00:00 GMT</pubDate>"
    "<description>The east quay is closed for repairs.</description>"
    "<enclosure url=\"http://harbour.example/quay.mp3\" type=\"audio/mpeg\" length=\"1200\"/>"
    "</item>\n"
    "<item><title>Fish market</title><link>http://harbour.example/fish</link>"
    "<pubDate>Mon, 04 Mar 2024 09:00:00 GMT</pubDate>"
    "<content:encoded><![CDATA[Fresh <i>cod</i> today]]></content:encoded></item>\n"
    "<item><title>Tide tables</title><link>http://harbour.example/tides</link></item>\n"
    "</channel></rss>\n";

// Two dated items, Apples a day newer than Pears, so the list has Apples at 0 and Pears at 1.
// nextUnread() relies on these positions, and aRoundRaisesOneNotice() on there being fewer items
// than in HarbourFeed.
const QByteArray MarketFeed =
    "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Market</title>"
    "<item><title>Apples</title><guid>m-apples</guid>"
    "<pubDate>Tue, 05 Mar 2024 10:00:00 GMT</pubDate></item>"
    "<item><title>Pears</title><guid>m-pears</guid>"
    "<pubDate>Mon, 04 Mar 2024 10:00:00 GMT</pubDate></item>"
    "</channel></rss>";

// The spelling matters: a feed that was never fetched shows this address as its title, and the
// OPML in TwoFeeds names the same two addresses, which the export is compared with.
const QString Harbour = QStringLiteral("http://harbour.example/feed.xml");
const QString Market = QStringLiteral("http://market.example/rss");

// The stand-in connection still open to that host, if any.
FakeClient *openTo(const TestPlatform &platform, const QString &host)
{
    // The list holds QPointers, which turn null once a client is deleted, so finished connections
    // are passed over here instead of being touched. With two connections open to one host, the
    // earlier in the list is taken.
    for (const QPointer<TcpClient> &client : platform.clients) {
        auto *fake = qobject_cast<FakeClient *>(client.data());
        if (fake && fake->open && fake->remoteHost == host)
            return fake;
    }
    return nullptr;
}

// The followed feeds on the stand-in platform, kept in a temporary folder.
struct Rig
{
    Rig() { reopen(); }

    // A restart: a new Following on the same store.
    void reopen()
    {
        // The old object is destroyed before the new one is built. Assigning alone would build the
        // new one first, and two would briefly exist on the same settings and platform, which is
        // not what a restart looks like.
        following.reset();
        following = std::make_unique<Following>(settings, platform.platform());
        // Connected before open(), so that a problem raised while opening is collected too. The
        // list is not cleared by a restart: a test that ends with an empty problems list has
        // checked the time before and after reopen() alike.
        QObject::connect(following.get(), &Following::problem, following.get(),
                         [this](const QString &text) { problems << text; });
        const StoreResult<> opened = following->open(storePath());
        // QVERIFY2 returns from this function alone. A store that does not open marks the test as
        // failed, but the test goes on to its next line.
        QVERIFY2(opened.ok(), qPrintable(opened.error()));
    }
    QString storePath() const { return folder.filePath(QStringLiteral("data/feeds.db")); }

    // Finds the feed by way of its id, so any spelling followedAt() accepts will do. Null when the
    // address is not followed. The pointer leads into the list of feeds, so take a new one after a
    // fetch, a mark or a restart rather than keeping it.
    const FeedRow *row(const QString &address) const
    {
        const std::optional<qint64> id = following->followedAt(address);
        for (const FeedRow &row : following->feeds()) {
            if (id && row.id == *id)
                return &row;
        }
        return nullptr;
    }

    // The feed at address answers with bytes, and what it says is kept.
    bool answer(const QString &address, const QByteArray &bytes)
    {
        // Just the host of the address picks the connection, so the path plays no part here. False
        // means that no connection is open to that host, or that feedsChanged did not come in
        // time.
        FakeClient *client = openTo(platform, FeedAddress::read(address).host());
        if (!client)
            return false;
        // The spy has to exist before the answer is given, as the signal may be emitted during
        // answer(). For the same reason the count is looked at first: wait() wants a further
        // signal and would time out if the one expected had already come.
        QSignalSpy changed(following.get(), &Following::feedsChanged);
        client->answer(bytes);
        return !changed.isEmpty() || changed.wait(WaitMs);
    }

    QList<ItemRow> items(const QString &address) const
    {
        // The address must be followed, since the id is dereferenced unchecked. A listing that
        // fails comes back as an empty list, which shows up in the callers' comparisons of sizes
        // and titles.
        const StoreResult<QList<ItemRow>> listed = following->items(*following->followedAt(address));
        return listed ? *listed : QList<ItemRow>();
    }

    // Members are destroyed from the last to the first, so following goes before settings and
    // platform, which it was built with, and before the folder its store lies in is removed. Keep
    // this order when adding members.
    QTemporaryDir folder;
    TestPlatform platform;
    Settings settings;
    std::unique_ptr<Following> following;
    QStringList problems;
};

QStringList titlesOf(const QList<ItemRow> &items)
{
    QStringList titles;
    for (const ItemRow &item : items)
        titles << item.title;
    return titles;
}

// Gives the full path of the file written, or an empty string when it could not be opened or was
// written short. The file is closed on return, so its bytes are on disk before a path is used.
QString writeFile(const QTemporaryDir &folder, const QString &name, const QByteArray &bytes)
{
    QFile file(folder.filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {};
    return file.fileName();
}

// The Town outline has no xmlUrl, so it is a group and not a feed; Market inside it gets the group
// "Town". The htmlUrl is there to check that the site's link survives import and export.
const QByteArray TwoFeeds =
    "<?xml version=\"1.0\"?>\n<opml version=\"2.0\"><head><title>Mine</title></head><body>\n"
    "<outline text=\"Harbour news\" xmlUrl=\"http://harbour.example/feed.xml\"/>\n"
    "<outline text=\"Town\">\n"
    "  <outline text=\"Market\" xmlUrl=\"http://market.example/rss\" htmlUrl=\"http://market.example/\"/>\n"
    "</outline>\n</body></opml>\n";
// The outline of the fourth line never ends; the fifth shows it.
const QByteArray Malformed =
    "<?xml version=\"1.0\"?>\n<opml version=\"2.0\"><body>\n"
    "<outline text=\"Ferries\" xmlUrl=\"http://ferry.example/feed\"/>\n"
    "<outline text=\"Broken\" xmlUrl=\"http://broken.example/feed\"\n"
    "</body></opml>\n";

} // namespace

// Qt Test runs the private slots in the order declared, and a slot ending in _data fills the table
// for the one it is named after, which then runs once for each row. The tests share no state: each
// builds a Rig or a temporary folder of its own.
class TestFollowing : public QObject
{
    Q_OBJECT

private slots:
    void fetchedFeedIsStored();
    void problems_data();
    void problems();
    void laterFetchesUpdateItems();
    void storeThatFailsLosesNothing();
    void permanentMoveIsStored();
    void marksSurviveARestart();
    void unchangedFeedIsAskedConditionally();
    void nextUnread_data();
    void nextUnread();
    void importAndExport();
    void commandLine();
    void aRoundRaisesOneNotice();
};

// Follows one feed from the first call to the listed items. follow() reports the feed at once,
// with its address standing in for the title; the title, items and unread count come with the
// answer.
void TestFollowing::fetchedFeedIsStored()
{
    Rig rig;
    QSignalSpy changed(rig.following.get(), &Following::feedsChanged);
    const StoreResult<qint64> followed = rig.following->follow(QStringLiteral("feed://harbour.example/feed.xml"));
    QVERIFY2(followed.ok(), qPrintable(followed.error()));
    QCOMPARE(changed.size(), 1);
    // Known by the address it is fetched from, however it was written.
    QCOMPARE(rig.following->followedAt(QStringLiteral("HTTP://harbour.example/feed.xml")),
             std::optional(*followed));
    QCOMPARE(rig.following->feeds().size(), 1);
    QCOMPARE(rig.following->feeds()[0].title, Harbour);

    // Fetched at once, not spread.
    QSignalSpy itemsChanged(rig.following.get(), &Following::itemsChanged);
    QVERIFY(rig.answer(Harbour, response(200, "OK", "ETag: \"v1\"\r\n", HarbourFeed)));
    QCOMPARE(rig.platform.log.requests.size(), 1);
    QVERIFY(rig.platform.log.requests[0].startsWith("GET /feed.xml HTTP/1.1\r\n"));
    // One signal for the whole fetch, not one for each of the four items, and its first argument
    // is the feed's id.
    QCOMPARE(itemsChanged.size(), 1);
    QCOMPARE(itemsChanged[0][0].toLongLong(), *followed);

    const FeedRow *row = rig.row(Harbour);
    QVERIFY(row);
    QCOMPARE(row->title, QStringLiteral("Harbour news"));
    QCOMPARE(row->unread, 4);
    QCOMPARE(row->problem, QString());
    QCOMPARE(rig.following->unreadTotal(), 4);

    // Newest first, the one without a date last.
    const QList<ItemRow> items = rig.items(Harbour);
    // By date: 6, 5 and 4 March, then the undated one. The feed itself has the ferry before the
    // quay, so its own order would not pass.
    QCOMPARE(titlesOf(items), QStringList({"Quay closed", "Ferry times", "Fish market", "Tide tables"}));
    QCOMPARE(items[0].description, QStringLiteral("The east quay is closed for repairs."));
    QVERIFY(!items[0].html);
    QCOMPARE(items[0].enclosureUrl, QStringLiteral("http://harbour.example/quay.mp3"));
    QCOMPARE(items[0].enclosureType, QStringLiteral("audio/mpeg"));
    QCOMPARE(items[0].enclosureLength, 1200);
    // The feed has this escaped, as &lt;p&gt;. Reading the XML undoes that once, and the tags that
    // appear make the item HTML, while the quay's description without tags stays plain text.
    QCOMPARE(items[1].description, QStringLiteral("<p>New <b>summer</b> times</p>"));
    QVERIFY(items[1].html);
    QCOMPARE(items[1].date, QDateTime(QDate(2024, 3, 5), QTime(9, 0), Qt::UTC));
    QCOMPARE(items[1].link, QStringLiteral("http://harbour.example/ferry"));
    // content:encoded is HTML by definition.
    QVERIFY(items[2].html);
    QVERIFY(!items[3].date.isValid());
    QVERIFY(!items[3].read);
    QVERIFY(rig.problems.isEmpty());
}

// Each row is a way for a fetch to fail after one that worked. In the TLS row the problem column
// does double duty: it is the error handed to the connection and the text expected on the feed.
void TestFollowing::problems_data()
{
    QTest::addColumn<QByteArray>("answer"); // empty: the connection fails
    QTest::addColumn<QString>("problem");
    QTest::addColumn<bool>("pollsAgain");

    QTest::newRow("500") << response(500, "Internal Server Error", {}, "<h1>Oops</h1>")
                         << "harbour.example answered 500 Internal Server Error for /feed.xml"
                         << true;
    QTest::newRow("404") << response(404, "Not Found")
                         << "harbour.example answered 404 Not Found for /feed.xml" << true;
    QTest::newRow("TLS") << QByteArray() << "The certificate of harbour.example has expired"
                         << true;
    // The one row with pollsAgain false: a 410 says the feed is gone for good, whereas a 404 or a
    // 500 may pass and the feed is asked again.
    QTest::newRow("410") << response(410, "Gone") << "gone (410)" << false;
    QTest::newRow("a page") << response(200, "OK", "Content-Type: text/html\r\n",
                                        "<html><body><p>Welcome</p></body></html>")
                            << "harbour.example sent a page that is not a feed" << true;
}

// A good fetch comes first so that there is something to lose. The failure that follows must set
// the feed's problem and leave its title, four items and unread count as they were.
void TestFollowing::problems()
{
    QFETCH(QByteArray, answer);
    QFETCH(QString, problem);
    QFETCH(bool, pollsAgain);

    Rig rig;
    QVERIFY(rig.following->follow(Harbour));
    QVERIFY(rig.answer(Harbour, response(200, "OK", {}, HarbourFeed)));
    rig.following->fetchAllNow();
    FakeClient *client = openTo(rig.platform, QStringLiteral("harbour.example"));
    QVERIFY(client);
    QSignalSpy changed(rig.following.get(), &Following::feedsChanged);
    // Rig::answer() cannot be used for both cases, as it only sends bytes. Its way of waiting is
    // repeated here: the spy comes first, and its count is checked before wait().
    if (answer.isEmpty())
        client->fail(ConnectionFailure::Kind::Tls, problem);
    else
        client->answer(answer);
    QVERIFY(!changed.isEmpty() || changed.wait(WaitMs));

    const FeedRow *row = rig.row(Harbour);
    QVERIFY(row);
    QCOMPARE(row->problem, problem);
    // What the feed said before is kept.
    QCOMPARE(row->unread, 4);
    QCOMPARE(row->title, QStringLiteral("Harbour news"));
    QCOMPARE(rig.items(Harbour).size(), 4);

    // The problem stays across a restart; a gone feed is asked no more.
    rig.reopen();
    QCOMPARE(rig.row(Harbour)->problem, problem);
    const qsizetype asked = rig.platform.log.requests.size();
    const qsizetype connections = rig.platform.clients.size();
    rig.following->fetchAllNow();
    // For a gone feed no connection may be opened, so the count stays and the comparison is false,
    // as its row says. In the other rows it must grow.
    QCOMPARE(rig.platform.clients.size() > connections, pollsAgain);
    if (pollsAgain) {
        // A fetch that works again clears it.
        QVERIFY(rig.answer(Harbour, response(200, "OK", {}, HarbourFeed)));
        QCOMPARE(rig.platform.log.requests.size(), asked + 1);
        QCOMPARE(rig.row(Harbour)->problem, QString());
    }
    QVERIFY(rig.problems.isEmpty());
}

void TestFollowing::laterFetchesUpdateItems()
{
    Rig rig;
    QVERIFY(rig.following->follow(Harbour));
    QVERIFY(rig.answer(Harbour, response(200, "OK", {}, HarbourFeed)));
    // Index 1 is the ferry, with the quay above it. Marking it leaves 3 unread, and the lighthouse
    // below brings the count back to 4.
    QVERIFY(rig.following->markRead(rig.items(Harbour)[1].id));

    // A new item on top, the ferry's times retitled, the tide tables gone from the feed.
    QByteArray later = HarbourFeed;
    // The title changes but the guid stays harbour-ferry, so this must be taken as the same item:
    // retitled in place, still read, and not listed twice.
    later.replace("<title>Ferry times</title>", "<title>Ferry times from May</title>");
    later.replace("<item><title>Tide tables</title><link>http://harbour.example/tides</link></item>\n",
                  "");
    later.replace("<ttl>60</ttl>\n",
                  "<ttl>60</ttl>\n<item><title>Lighthouse open</title><guid>harbour-light</guid>"
                  "<pubDate>Thu, 07 Mar 2024 09:00:00 GMT</pubDate></item>\n");
    const QStringList titles{"Lighthouse open", "Quay closed", "Ferry times from May",
                             "Fish market", "Tide tables"};
    for (int round = 0; round < 3; ++round) {
        // The same list again, then again after a restart, changes nothing.
        if (round == 2)
            rig.reopen();
        // Made anew in each round and after reopen(), because a spy watches one object and the
        // restart replaces it. Only round 0 may signal; round 2 shows that sameness is judged
        // against what was stored, not what was remembered.
        QSignalSpy itemsChanged(rig.following.get(), &Following::itemsChanged);
        rig.following->fetchAllNow();
        QVERIFY(rig.answer(Harbour, response(200, "OK", {}, later)));
        QCOMPARE(titlesOf(rig.items(Harbour)), titles);
        QCOMPARE(rig.row(Harbour)->unread, 4);
        QVERIFY(rig.items(Harbour)[2].read);
        QCOMPARE(itemsChanged.size(), round == 0 ? 1 : 0);
    }
    QVERIFY(rig.problems.isEmpty());
}

// A fetch whose items cannot be written must report the problem once, leave the list as it was,
// and not count the items as seen, so that the next fetch brings them again.
void TestFollowing::storeThatFailsLosesNothing()
{
    Rig rig;
    QVERIFY(rig.following->follow(Harbour));
    QVERIFY(rig.answer(Harbour, response(200, "OK", {}, HarbourFeed)));
    // A copy is changed, since replace() works in place and HarbourFeed is shared by the other
    // tests.
    const QByteArray later = QByteArray(HarbourFeed).replace(
        "<ttl>60</ttl>", "<ttl>60</ttl><item><title>Lighthouse open</title></item>");
    {
        // Another program holds the store's write lock past the store's patience.
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"),
                                                       QStringLiteral("other"));
        other.setDatabaseName(rig.storePath());
        QVERIFY(other.open());
        QSqlQuery lock(other);
        // In SQLite, BEGIN IMMEDIATE takes the write lock at once, without waiting for a first
        // write. Other connections can no longer write until the ROLLBACK below.
        QVERIFY(lock.exec(QStringLiteral("BEGIN IMMEDIATE")));
        rig.following->fetchAllNow();
        QSignalSpy changed(rig.following.get(), &Following::feedsChanged);
        openTo(rig.platform, QStringLiteral("harbour.example"))
            ->answer(response(200, "OK", {}, later));
        // Needs more time than other waits, as the store first waits for the lock before it gives
        // up. There is no look at the count beforehand, so the signal has to come after answer()
        // has returned.
        QVERIFY(changed.wait(WaitMs * 3));
        QCOMPARE(rig.problems.size(), 1);
        QVERIFY2(rig.problems[0].contains(QLatin1String("locked")), qPrintable(rig.problems[0]));
        QCOMPARE(rig.row(Harbour)->unread, 4);
        QVERIFY(lock.exec(QStringLiteral("ROLLBACK")));
        other.close();
    }
    // The connection may be removed only when no QSqlDatabase or QSqlQuery still uses it, which is
    // why both live in the block above.
    QSqlDatabase::removeDatabase(QStringLiteral("other"));

    // The next fetch keeps what the failed one could not.
    rig.following->fetchAllNow();
    QVERIFY(rig.answer(Harbour, response(200, "OK", {}, later)));
    QCOMPARE(rig.row(Harbour)->unread, 5);
    // Still the one from the locked store: the fetch that worked added none.
    QCOMPARE(rig.problems.size(), 1);
}

// A 301 is followed within the same fetch, so a connection to the new host opens without another
// fetchAllNow(). The feed then keeps its single entry under the new address, and the old one is no
// longer known.
void TestFollowing::permanentMoveIsStored()
{
    Rig rig;
    QVERIFY(rig.following->follow(Harbour));
    openTo(rig.platform, QStringLiteral("harbour.example"))
        ->answer(response(301, "Moved Permanently", "Location: http://port.example/news.xml\r\n"));
    QVERIFY(rig.answer(QStringLiteral("http://port.example/news.xml"),
                       response(200, "OK", {}, HarbourFeed)));
    QCOMPARE(rig.following->feeds().size(), 1);
    QCOMPARE(rig.following->feeds()[0].address, QStringLiteral("http://port.example/news.xml"));
    QVERIFY(!rig.following->followedAt(Harbour));
    QCOMPARE(rig.following->feeds()[0].unread, 4);

    rig.reopen();
    rig.following->fetchAllNow();
    // The restarted object has only the store to go by. Connecting to port.example first, and not
    // to the old host, shows that the move was written down.
    QCOMPARE(rig.platform.log.calls.last(), QStringLiteral("connectToHost port.example:80"));
}

void TestFollowing::marksSurviveARestart()
{
    Rig rig;
    QVERIFY(rig.following->follow(Harbour));
    QVERIFY(rig.answer(Harbour, response(200, "OK", {}, HarbourFeed)));
    const QList<ItemRow> items = rig.items(Harbour);

    QSignalSpy changed(rig.following.get(), &Following::feedsChanged);
    QVERIFY(rig.following->markRead(items[1].id));
    QCOMPARE(changed.size(), 1);
    QCOMPARE(rig.row(Harbour)->unread, 3);
    // An id that no item has is refused, and the caller learns it from the result.
    QVERIFY(!rig.following->markRead(987654));

    rig.reopen();
    QCOMPARE(rig.row(Harbour)->unread, 3);
    QCOMPARE(rig.row(Harbour)->title, QStringLiteral("Harbour news"));
    const QList<ItemRow> again = rig.items(Harbour);
    QCOMPARE(again.size(), 4);
    QVERIFY(again[1].read);
    QVERIFY(!again[0].read);

    // A fetch with the same items keeps the mark; unfollowing forgets the feed.
    rig.following->fetchAllNow();
    QVERIFY(rig.answer(Harbour, response(200, "OK", {}, HarbourFeed)));
    QCOMPARE(rig.row(Harbour)->unread, 3);
    QVERIFY(rig.following->unfollow(rig.row(Harbour)->id));
    QVERIFY(rig.following->feeds().isEmpty());
    QCOMPARE(rig.following->unreadTotal(), 0);

    // The next feed followed may take the id the store let go: it is fetched all the same.
    QVERIFY(rig.following->follow(Market));
    QVERIFY(rig.answer(Market, response(200, "OK", {}, MarketFeed)));
    QCOMPARE(rig.row(Market)->unread, 2);
}

// The validators of the first answer, its ETag and Last-Modified, must be sent back with each
// later fetch. The 304 answers carry neither, so what is sent can come only from what was kept.
void TestFollowing::unchangedFeedIsAskedConditionally()
{
    Rig rig;
    QVERIFY(rig.following->follow(Harbour));
    QVERIFY(rig.answer(Harbour, response(200, "OK",
                                         "ETag: \"v1\"\r\nLast-Modified: Tue, 05 Mar 2024 "
                                         "10:00:00 GMT\r\n",
                                         HarbourFeed)));

    // A 304 keeps the items and the validators; so does a restart.
    for (const bool restart : {false, true, false}) {
        if (restart)
            rig.reopen();
        rig.following->fetchAllNow();
        FakeClient *client = openTo(rig.platform, QStringLiteral("harbour.example"));
        QVERIFY(client);
        // Accepted before it is answered, so that the request is in the log and can be read while
        // the connection is still open for the 304 below.
        client->accept();
        const QByteArray request = rig.platform.log.requests.last();
        QVERIFY2(request.contains("If-None-Match: \"v1\"\r\n"), request.constData());
        QVERIFY(request.contains("If-Modified-Since: Tue, 05 Mar 2024 10:00:00 GMT\r\n"));
        QVERIFY(rig.answer(Harbour, response(304, "Not Modified")));
        QCOMPARE(rig.items(Harbour).size(), 4);
        QCOMPARE(rig.row(Harbour)->unread, 4);
        QCOMPARE(rig.row(Harbour)->problem, QString());
    }
    QVERIFY(rig.problems.isEmpty());
}

void TestFollowing::nextUnread_data()
{
    // Three feeds in this order: Harbour (items 0..3 newest first), Empty (none), Market
    // (items 0..1). Read: Harbour 1 and 2, Market 0. -1 stands for item 0 (the feed's top)
    // or for nothing found.
    QTest::addColumn<int>("feed");
    QTest::addColumn<int>("item");
    QTest::addColumn<bool>("allRead");
    QTest::addColumn<int>("nextFeed");
    QTest::addColumn<int>("nextItem");

    // Unless allRead is set, the unread items are Harbour 0 and 3 and Market 1. From Harbour 3 the
    // search finds nothing more there, passes the empty feed, skips Market 0 as read and stops at
    // Market 1.
    QTest::newRow("top of the first") << 0 << -1 << false << 0 << 0;
    QTest::newRow("past read ones") << 0 << 0 << false << 0 << 3;
    QTest::newRow("on to the next feed with unread") << 0 << 3 << false << 2 << 1;
    QTest::newRow("from an empty feed") << 1 << -1 << false << 2 << 1;
    QTest::newRow("wraps to the first") << 2 << 1 << false << 0 << 0;
    // With allRead set, Harbour 0 alone is unread. From Harbour 3 the search goes through both
    // other feeds and round to the top of its own; starting at Harbour 0 itself it finds nothing,
    // as the last row expects.
    QTest::newRow("wraps back into its own feed") << 0 << 3 << true << 0 << 0;
    QTest::newRow("the item itself is not next") << 0 << 0 << true << -1 << -1;
}

void TestFollowing::nextUnread()
{
    QFETCH(int, feed);
    QFETCH(int, item);
    QFETCH(bool, allRead);
    QFETCH(int, nextFeed);
    QFETCH(int, nextItem);

    Rig rig;
    const QString empty = QStringLiteral("http://empty.example/feed");
    for (const QString &address : {Harbour, empty, Market})
        QVERIFY(rig.following->follow(address));
    QVERIFY(rig.answer(Harbour, response(200, "OK", {}, HarbourFeed)));
    QVERIFY(rig.answer(empty, response(200, "OK", {},
                                       "<rss version=\"2.0\"><channel><title>Empty</title>"
                                       "</channel></rss>")));
    QVERIFY(rig.answer(Market, response(200, "OK", {}, MarketFeed)));
    // Listed before anything is marked, to turn the table's positions into ids. Feeds are in the
    // order they were followed, which the indexes 0, 1 and 2 count on.
    QList<QList<ItemRow>> items;
    for (const QString &address : {Harbour, empty, Market})
        items << rig.items(address);
    QCOMPARE(items[0].size(), 4);
    QCOMPARE(items[1].size(), 0);
    QCOMPARE(items[2].size(), 2);
    // Pairs of feed and item positions to mark as read, as the table's comment describes them;
    // with allRead, everything but Harbour 0.
    const QList<std::pair<int, int>> read =
        allRead ? QList<std::pair<int, int>>{{0, 1}, {0, 2}, {0, 3}, {2, 0}, {2, 1}}
                : QList<std::pair<int, int>>{{0, 1}, {0, 2}, {2, 0}};
    for (const auto &[f, i] : read)
        QVERIFY(rig.following->markRead(items[f][i].id));

    const QList<FeedRow> &rows = rig.following->feeds();
    // An item id of 0 asks for the search to begin at the feed's top. The result is a pair of feed
    // id and item id, or nothing, in which case the test returns before looking inside it.
    const auto next =
        rig.following->nextUnread(rows[feed].id, item < 0 ? 0 : items[feed][item].id);
    if (nextFeed < 0) {
        QCOMPARE(next, std::nullopt);
        return;
    }
    QVERIFY(next);
    QCOMPARE(next->first, rows[nextFeed].id);
    QCOMPARE(next->second, items[nextFeed][nextItem].id);
}

void TestFollowing::importAndExport()
{
    Rig rig;
    const QString good = writeFile(rig.folder, QStringLiteral("mine.opml"), TwoFeeds);
    const QString bad = writeFile(rig.folder, QStringLiteral("bad.opml"), Malformed);
    QVERIFY(!good.isEmpty() && !bad.isEmpty());

    QSignalSpy changed(rig.following.get(), &Following::feedsChanged);
    const StoreResult<ImportSummary> imported = rig.following->importFile(good);
    QVERIFY2(imported.ok(), qPrintable(imported.error()));
    QCOMPARE(imported->added, 2);
    // One signal for the whole import, however many feeds it adds.
    QCOMPARE(changed.size(), 1);
    QCOMPARE(rig.following->feeds().size(), 2);
    QCOMPARE(rig.following->feeds()[1].group, QStringLiteral("Town"));
    // No answer has been given yet, so this title comes from the outline's text and not from the
    // feed.
    QCOMPARE(rig.following->feeds()[1].title, QStringLiteral("Market"));
    // Spread: the first is fetched at once, the other later.
    QCOMPARE(rig.platform.clients.size(), 1);

    // A malformed file changes nothing and says where.
    const StoreResult<ImportSummary> refused = rig.following->importFile(bad);
    QVERIFY(!refused.ok());
    QVERIFY2(refused.error().contains(QLatin1String("line 5")), qPrintable(refused.error()));
    QCOMPARE(rig.following->feeds().size(), 2);
    QVERIFY(!rig.following->followedAt(QStringLiteral("http://ferry.example/feed")));
    rig.reopen();
    QCOMPARE(rig.following->feeds().size(), 2);

    // The same file again adds nothing; the export reads back as it went in.
    QCOMPARE(rig.following->importFile(good)->alreadyFollowed, 2);
    const QString out = rig.folder.filePath(QStringLiteral("out.opml"));
    QVERIFY(rig.following->exportFile(out));
    QFile written(out);
    QVERIFY(written.open(QIODevice::ReadOnly));
    // Compared by what it reads as, not byte for byte, so the layout of the export is free to
    // differ from TwoFeeds.
    const OpmlRead back = ReadOpml(written.readAll());
    QVERIFY2(back.ok(), qPrintable(back.error));
    QCOMPARE(back.outlines.size(), 2);
    QCOMPARE(back.outlines[0].address, Harbour);
    QCOMPARE(back.outlines[1].address, Market);
    QCOMPARE(back.outlines[1].group, QStringLiteral("Town"));
    QCOMPARE(back.outlines[1].siteLink, QStringLiteral("http://market.example/"));
    QVERIFY(!rig.following->exportFile(rig.folder.filePath(QStringLiteral("none/out.opml"))));
}

// Runs the real program as its own process, with a data folder in the temporary one so that the
// store of whoever runs the tests is left alone. Exit codes: 0 for done, 1 for a file that failed,
// 2 for options that do not go together.
void TestFollowing::commandLine()
{
    QTemporaryDir folder;
    const QString good = writeFile(folder, QStringLiteral("mine.opml"), TwoFeeds);
    const QString bad = writeFile(folder, QStringLiteral("bad.opml"), Malformed);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), folder.filePath(QStringLiteral("share")));
    // No display: neither option opens a window.
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // The xcb plugin cannot start without a display, so a run that tried to bring up a window
    // would fail rather than pass unnoticed on a platform that needs none.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // Gives the exit code, or -1 when the program crashed or was killed for running too long. What
    // it wrote to standard error goes into *error, replacing the text of the run before.
    const auto run = [&environment](const QStringList &arguments, QByteArray *error) {
        QProcess reader;
        reader.setProcessEnvironment(environment);
        reader.start(QStringLiteral(WIRELARK_BINARY), arguments);
        if (!reader.waitForFinished(WaitMs * 4))
            reader.kill();
        reader.waitForFinished(WaitMs);
        *error = reader.readAllStandardError();
        return reader.exitStatus() == QProcess::NormalExit ? reader.exitCode() : -1;
    };

    QByteArray error;
    QCOMPARE(run({QStringLiteral("--import"), good}, &error), 0);
    QCOMPARE(error, QByteArray());
    const QString data = folder.filePath(QStringLiteral("share/wirelark"));
    // The folder says what its owner reads, so neither the group nor others may have read
    // permission on it.
    QCOMPARE(QFileInfo(data).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
    QVERIFY(QFileInfo::exists(data + QStringLiteral("/feeds.db")));

    QCOMPARE(run({QStringLiteral("--import"), bad}, &error), 1);
    QVERIFY2(error.contains("line 5"), error.constData());
    QVERIFY(error.startsWith("wirelark: "));
    QCOMPARE(run({QStringLiteral("--import"), folder.filePath(QStringLiteral("missing.opml"))},
                 &error),
             1);
    QVERIFY2(error.contains("missing.opml"), error.constData());

    const QString out = folder.filePath(QStringLiteral("out.opml"));
    // A new process, so the two feeds can come only from the store the first import left. The
    // failed imports in between must not have changed it.
    QCOMPARE(run({QStringLiteral("--export"), out}, &error), 0);
    QFile written(out);
    QVERIFY(written.open(QIODevice::ReadOnly));
    const OpmlRead back = ReadOpml(written.readAll());
    QCOMPARE(back.outlines.size(), 2);
    QCOMPARE(back.outlines[0].address, Harbour);
    QCOMPARE(back.outlines[1].address, Market);

    QCOMPARE(run({QStringLiteral("--export"), folder.filePath(QStringLiteral("no/out.opml"))},
                 &error),
             1);
    QVERIFY2(error.contains("no/out.opml"), error.constData());
    QCOMPARE(run({QStringLiteral("--import"), good, QStringLiteral("--export"), out}, &error), 2);
}

// The fetches of one round that bring new items raise one notice naming the feeds, the
// busiest first; a round that brings nothing new raises none.
void TestFollowing::aRoundRaisesOneNotice()
{
    Rig rig;
    QSignalSpy notices(rig.following.get(), &Following::newItems);
    QVERIFY(rig.following->follow(Harbour).ok());
    QVERIFY(rig.following->follow(Market).ok());
    QVERIFY(rig.answer(Harbour, response(200, "OK", {}, HarbourFeed)));
    QCOMPARE(notices.size(), 0); // the market is still being fetched
    QVERIFY(rig.answer(Market, response(200, "OK", {}, MarketFeed)));
    // The notice may come after the feedsChanged that answer() waits for, so this keeps checking
    // while events run. Harbour is named first with its 4 items against the market's 2.
    QTRY_COMPARE_WITH_TIMEOUT(notices.size(), 1, WaitMs);
    QCOMPARE(notices.first().first().toString(), QStringLiteral("4 new in Harbour news, 2 in Market"));

    rig.following->fetchAllNow();
    QVERIFY(rig.answer(Harbour, response(200, "OK", {}, HarbourFeed)));
    QVERIFY(rig.answer(Market, response(200, "OK", {}, MarketFeed)));
    // A notice that should not come cannot be waited for, so a late one gets 200 ms to show itself
    // before the count is checked to be still 1.
    QTest::qWait(200);
    QCOMPARE(notices.size(), 1);
}

// Starts the tests with a QCoreApplication, so they need no display. The moc file included below
// is required because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestFollowing)
#include "tst_following.moc"
