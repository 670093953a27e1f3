// SPDX-License-Identifier: GPL-3.0-or-later
// Followed feeds in the built reader on a virtual X display, fetched from nginx set up as feed
// hosts are: an OPML file imported from the command line shows as a pane left of the design
// with the unread count in the window's name, Shift+F5 fetches every feed, a read mark is kept
// before it shows, and a reader killed in the middle of a round of fetches loses no feed and
// no mark it showed.

#include "desktop.h"
#include "nginxserver.h"
#include "runningreader.h"

#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <csignal>
#include <memory>

using namespace desktop;

namespace {

constexpr int WaitMs = 10000;
// The text of the pane's rows and of the design's list, in the client area and in the design's
// area beside the pane. Only their left parts are read: scroll bars stand at their right.
constexpr QRect PaneText(11, 11, 100, 330);
constexpr QRect ListText(19, 43, 200, 154);
// Plain background between the list and the description: a click there only gives the window
// the keyboard.
constexpr QPoint Background(200, 208);

// A feed as its host serves it: at /<slug>.xml, under its title, in a folder of the pane
// (empty: none).
struct ServedFeed
{
    QString slug;
    QString title;
    QString folder;
};

// RSS 2.0 as news sites write it: the channel, then its stories newest first, each with a
// link, a guid, a date and a line of text. Story n came out n hours after the first.
QByteArray feedDocument(const QString &host, const ServedFeed &feed, int stories)
{
    const QDateTime first(QDate(2026, 3, 2), QTime(6, 0), Qt::UTC);
    QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                  "<rss version=\"2.0\">\n<channel>\n<title>%1</title>\n"
                                  "<link>http://%2/%3/</link>\n<description>News from %1"
                                  "</description>\n<language>en</language>\n")
                       .arg(feed.title, host, feed.slug);
    for (int story = stories; story >= 1; --story) {
        text += QStringLiteral("<item>\n<title>%1, story %2</title>\n"
                               "<link>http://%3/%4/%2.html</link>\n"
                               "<guid isPermaLink=\"false\">%4-%2</guid>\n"
                               "<pubDate>%5</pubDate>\n"
                               "<description>What happened in story %2 of %1.</description>\n"
                               "</item>\n")
                    .arg(feed.title, QString::number(story), host, feed.slug,
                         first.addSecs(qint64(story) * 3600).toString(Qt::RFC2822Date));
    }
    return (text + QStringLiteral("</channel>\n</rss>\n")).toUtf8();
}

// The feeds as another reader exports them, a folder for each run of feeds in one.
QByteArray opmlDocument(const QString &host, const QList<ServedFeed> &feeds)
{
    QString body;
    QString folder;
    for (const ServedFeed &feed : feeds) {
        if (feed.folder != folder) {
            if (!folder.isEmpty())
                body += QStringLiteral("</outline>\n");
            if (!feed.folder.isEmpty())
                body += QStringLiteral("<outline text=\"%1\" title=\"%1\">\n").arg(feed.folder);
            folder = feed.folder;
        }
        body += QStringLiteral("<outline type=\"rss\" text=\"%1\" title=\"%1\" "
                               "xmlUrl=\"http://%2/%3.xml\" htmlUrl=\"http://%2/%3/\"/>\n")
                    .arg(feed.title, host, feed.slug);
    }
    if (!folder.isEmpty())
        body += QStringLiteral("</outline>\n");
    return (QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<opml version=\"2.0\">\n"
                           "<head><title>Subscriptions</title></head>\n<body>\n") +
            body + QStringLiteral("</body>\n</opml>\n"))
        .toUtf8();
}

// Folders of the test's own for all the reader keeps: its feeds, settings and state.
QProcessEnvironment ownFolders(const QTemporaryDir &home)
{
    QProcessEnvironment folders;
    folders.insert(QStringLiteral("HOME"), home.path());
    folders.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    folders.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    folders.insert(QStringLiteral("XDG_STATE_HOME"), home.filePath(QStringLiteral("state")));
    return folders;
}

QString storePath(const QTemporaryDir &home)
{
    return home.filePath(QStringLiteral("data/wirelark/feeds.db"));
}

// Writes the feeds into an OPML file and runs `wirelark --import` on it, as a user would
// before the first start; says what went wrong, or nothing.
QString importFeeds(const QTemporaryDir &home, const QString &host, const QList<ServedFeed> &feeds)
{
    const QString file = home.filePath(QStringLiteral("subscriptions.opml"));
    QFile opml(file);
    const QByteArray document = opmlDocument(host, feeds);
    if (!opml.open(QIODevice::WriteOnly) || opml.write(document) != document.size())
        return QStringLiteral("cannot write ") + file;
    opml.close();
    QProcess import;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(ownFolders(home));
    import.setProcessEnvironment(environment);
    import.setWorkingDirectory(home.path());
    startTiedToTest(import, QStringLiteral(WIRELARK_BINARY), {QStringLiteral("--import"), file});
    if (!import.waitForFinished(WaitMs))
        return QStringLiteral("the import did not end");
    const QString said = QString::fromLocal8Bit(import.readAllStandardError());
    if (import.exitStatus() != QProcess::NormalExit || import.exitCode() != 0 || !said.isEmpty())
        return QStringLiteral("the import ended with %1: %2").arg(import.exitCode()).arg(said);
    return {};
}

QString titleWith(qint64 unread)
{
    return QStringLiteral("Wirelark v1.1.1 (%1)").arg(unread);
}

// The unread count of the window's name; -1 without one.
qint64 unreadIn(const QString &name)
{
    static const QRegularExpression count(QStringLiteral("^Wirelark v1\\.1\\.1 \\((\\d+)\\)$"));
    const QRegularExpressionMatch match = count.match(name);
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

// The requests for the feeds nginx has answered so far, the directory's left out.
qsizetype feedRequests(const NginxServer &web)
{
    static const QRegularExpression feed(QStringLiteral("^GET /(feed|slow)-\\d+\\.xml "));
    const QStringList lines = web.requestLines();
    return std::count_if(lines.cbegin(), lines.cend(),
                         [](const QString &line) { return feed.match(line).hasMatch(); });
}

// What a store file holds, read through a connection of the test's own.
struct StoreState
{
    QString integrity;
    qint64 feeds = -1;
    QList<qint64> itemsPerFeed; // in the order followed
    QStringList readTitles;     // by title
    qint64 unread = -1;
};

StoreState readStore(const QString &path)
{
    static int opened = 0;
    const QString connection = QStringLiteral("followingprogram-%1").arg(++opened);
    StoreState state;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec(QStringLiteral("PRAGMA integrity_check")) && query.next())
                state.integrity = query.value(0).toString();
            if (query.exec(QStringLiteral("SELECT count(*) FROM feeds")) && query.next())
                state.feeds = query.value(0).toLongLong();
            if (query.exec(QStringLiteral("SELECT count(items.id) FROM feeds LEFT JOIN items "
                                          "ON items.feed = feeds.id GROUP BY feeds.id "
                                          "ORDER BY feeds.position"))) {
                while (query.next())
                    state.itemsPerFeed << query.value(0).toLongLong();
            }
            if (query.exec(
                    QStringLiteral("SELECT title FROM items WHERE read = 1 ORDER BY title"))) {
                while (query.next())
                    state.readTitles << query.value(0).toString();
            }
            if (query.exec(QStringLiteral("SELECT count(*) FROM items WHERE read = 0")) &&
                query.next())
                state.unread = query.value(0).toLongLong();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    return state;
}

} // namespace

class TestFollowingProgram : public QObject
{
    Q_OBJECT

private slots:
    void paneBesideTheDesign();
    void killDuringARoundLosesNothing();

private:
    // The window's client area as it shows now.
    static QImage clientImage(quint32 window) { return grabScreen().copy(windowGeometry(window)); }
    // Where the design's area starts in the client area: right of the pane.
    static QPoint designOrigin(quint32 window)
    {
        return {windowGeometry(window).width() - ClientSize.width(), 0};
    }
    // The rows of the pane, and of the list, as lines of text on the screen.
    static QList<InkLine> paneLines(quint32 window)
    {
        return inkLines(clientImage(window), PaneText);
    }
    static QList<InkLine> listLines(quint32 window)
    {
        return inkLines(clientImage(window), ListText.translated(designOrigin(window)));
    }
};

// The pane stands left of the design, which keeps its place and look; Shift+F5 fills the
// window's name with the unread count of all that was served, and a click on an item takes
// one off once the mark is kept.
void TestFollowingProgram::paneBesideTheDesign()
{
    const QString folder = QStringLiteral("Folder");
    const QList<std::pair<ServedFeed, int>> served = {
        {{QStringLiteral("harbour-radio"), QStringLiteral("Harbour Radio"), {}}, 3},
        {{QStringLiteral("valley-gazette"), QStringLiteral("Valley Gazette"), folder}, 4},
        {{QStringLiteral("mill-street"), QStringLiteral("Mill Street Notes"), folder}, 2},
        {{QStringLiteral("rail-updates"), QStringLiteral("Rail Updates"), folder}, 5},
        {{QStringLiteral("weather-desk"), QStringLiteral("Weather Desk"), {}}, 6},
        // A channel with nothing in it yet: its row has no count and is not bold.
        {{QStringLiteral("quiet-hours"), QStringLiteral("Quiet Hours"), {}}, 0},
    };
    NginxServer web(76, QStringLiteral(NGINX_CONF_TEMPLATE), QStringLiteral(FIXTURE_DIR));
    QString error;
    QVERIFY2(web.start(&error), qPrintable(error));
    QList<ServedFeed> feeds;
    int stories = 0;
    for (const auto &[feed, count] : served) {
        QVERIFY(
            web.serve(feed.slug + QStringLiteral(".xml"), feedDocument(web.host(), feed, count)));
        feeds << feed;
        stories += count;
    }

    QTemporaryDir home;
    QVERIFY(home.isValid());
    error = importFeeds(home, web.host(), feeds);
    QVERIFY2(error.isEmpty(), qPrintable(error));

    RunningReader reader;
    QVERIFY(reader.start(web.host(), {}, ownFolders(home)));
    const quint32 window = reader.mainWindow();
    QVERIFY(window);
    // A row for each feed and one for the folder, from the store before any fetch.
    QTRY_COMPARE_WITH_TIMEOUT(paneLines(window).size(), feeds.size() + 1, WaitMs);

    const QPoint design = designOrigin(window);
    click(window, design + Background);
    key(QStringLiteral("shift+F5"));
    QTRY_COMPARE_WITH_TIMEOUT(windowName(window), titleWith(stories), WaitMs);
    // Each feed was asked for with what the host wants to see, and answered.
    for (const ServedFeed &feed : feeds) {
        QVERIFY2(web.requestLines().contains("GET /" + feed.slug + ".xml HTTP/1.1"),
                 qPrintable(feed.slug));
    }
    for (const QString &entry : web.loggedRequests()) {
        QVERIFY2(entry.startsWith(QStringLiteral("200 ")) ||
                     entry.startsWith(QStringLiteral("304 ")),
                 qPrintable(entry));
    }

    // The window grew by the pane on its left; right of it the design stands as it does
    // without one, the same size and every control in its place.
    const QRect frame = windowGeometry(window);
    const QImage screen = grabScreen();
    QCOMPARE(areaOfColour(screen, LightBlue), frame);
    QVERIFY2(frame.width() > ClientSize.width(), qPrintable(QString::number(frame.width())));
    QCOMPARE(frame.height(), ClientSize.height());
    const QString problem = designProblem(screen.copy(QRect(frame.topLeft() + design, ClientSize)));
    QVERIFY2(problem.isEmpty(), qPrintable(problem));

    // The first feed in the folder, then its newest story.
    const QList<InkLine> rows = paneLines(window);
    QCOMPARE(rows.size(), feeds.size() + 1);
    click(window, {PaneText.left() + 40, rows[2].centre()});
    QTRY_COMPARE_WITH_TIMEOUT(listLines(window).size(), qsizetype(served[1].second), WaitMs);
    click(window, design + QPoint(ListText.left() + 40, listLines(window).constFirst().centre()));
    QTRY_COMPARE_WITH_TIMEOUT(windowName(window), titleWith(stories - 1), WaitMs);
    // By the time the count shows, the mark is in the file.
    QCOMPARE(readStore(storePath(home)).readTitles, QStringList{"Valley Gazette, story 4"});
    QVERIFY(keepScreenshot(grabScreen(), QStringLiteral("following-pane.png")));
}

// A SIGKILL while a round of fetches is storing answers: the store is whole, every feed is
// still followed, each feed holds one answer or the next and never part of one, and every read
// mark shown is kept. Started again with its host gone, the reader shows what was kept.
void TestFollowingProgram::killDuringARoundLosesNothing()
{
    constexpr int FeedCount = 60;
    constexpr int Stories = 20;
    constexpr int FirstRound = FeedCount * Stories;
    constexpr int Marks = 3;
    auto web = std::make_unique<NginxServer>(77, QStringLiteral(NGINX_CONF_TEMPLATE),
                                             QStringLiteral(FIXTURE_DIR));
    const QString host = web->host();
    // In the round that is killed the last third trickle out, fetched one after the other as
    // from any one host: the kill comes while the answers of the rest are being stored, and
    // certainly before the round ends.
    QList<ServedFeed> feeds;
    for (int i = 1; i <= FeedCount; ++i) {
        const QString number = QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0'));
        const QString kind =
            i > FeedCount * 2 / 3 ? QStringLiteral("slow-") : QStringLiteral("feed-");
        feeds << ServedFeed{kind + number, QStringLiteral("Newsroom ") + number, {}};
    }
    const auto serveAll = [&](int stories) {
        for (const ServedFeed &feed : feeds) {
            if (!web->serve(feed.slug + QStringLiteral(".xml"), feedDocument(host, feed, stories)))
                return false;
        }
        return true;
    };
    QString error;
    QVERIFY2(web->start(&error), qPrintable(error));
    QVERIFY(serveAll(Stories));

    QTemporaryDir home;
    QVERIFY(home.isValid());
    error = importFeeds(home, host, feeds);
    QVERIFY2(error.isEmpty(), qPrintable(error));

    RunningReader reader;
    QVERIFY(reader.start(host, {}, ownFolders(home)));
    const quint32 window = reader.mainWindow();
    QVERIFY(window);
    const QPoint design = designOrigin(window);
    click(window, design + Background);
    key(QStringLiteral("shift+F5"));
    QTRY_COMPARE_WITH_TIMEOUT(windowName(window), titleWith(FirstRound), 3 * WaitMs);

    // The first feed's newest stories, by a click and then the keyboard; each mark shows as
    // one fewer unread.
    const QList<InkLine> rows = paneLines(window);
    QVERIFY(!rows.isEmpty());
    click(window, {PaneText.left() + 40, rows.constFirst().centre()});
    QTRY_VERIFY_WITH_TIMEOUT(listLines(window).size() > 5, WaitMs);
    click(window, design + QPoint(ListText.left() + 40, listLines(window).constFirst().centre()));
    QStringList read;
    for (int mark = 1; mark <= Marks; ++mark) {
        if (mark > 1)
            key(QStringLiteral("Down"));
        QTRY_COMPARE_WITH_TIMEOUT(windowName(window), titleWith(FirstRound - mark), WaitMs);
        read << QStringLiteral("Newsroom 01, story %1").arg(Stories - mark + 1);
    }
    read.sort();

    // Two new stories in every feed, the slow ones slow, and the round begins.
    QVERIFY(serveAll(Stories + 2));
    QVERIFY(web->serve(QStringLiteral("slow"), {}));
    const qsizetype roundStart = feedRequests(*web);
    key(QStringLiteral("shift+F5"));
    QTRY_VERIFY_WITH_TIMEOUT(feedRequests(*web) - roundStart >= 10, WaitMs);
    const qint64 shownBefore = unreadIn(windowName(window));
    const qsizetype answeredBefore = feedRequests(*web) - roundStart;
    QCOMPARE(::kill(pid_t(reader.process.processId()), SIGKILL), 0);
    QVERIFY(reader.process.waitForFinished(WaitMs));
    QVERIFY2(answeredBefore < FeedCount, qPrintable(QString::number(answeredBefore)));
    QVERIFY2(shownBefore >= FirstRound - Marks, qPrintable(QString::number(shownBefore)));

    // Read from a copy, so that the reader starts again on the files as the kill left them.
    QTemporaryDir copy;
    QVERIFY(copy.isValid());
    const QString copied = copy.filePath(QStringLiteral("feeds.db"));
    for (const QString &suffix : {QString(), QStringLiteral("-wal")}) {
        if (QFile::exists(storePath(home) + suffix))
            QVERIFY(QFile::copy(storePath(home) + suffix, copied + suffix));
    }
    const StoreState kept = readStore(copied);
    qInfo("killed after %lld of %d answers: %lld unread shown, %lld kept", qint64(answeredBefore),
          FeedCount, shownBefore, kept.unread);
    QCOMPARE(kept.integrity, QStringLiteral("ok"));
    QCOMPARE(kept.feeds, qint64(FeedCount));
    QCOMPARE(kept.itemsPerFeed.size(), qsizetype(FeedCount));
    qint64 items = 0;
    for (const qint64 count : kept.itemsPerFeed) {
        QVERIFY2(count == Stories || count == Stories + 2, qPrintable(QString::number(count)));
        items += count;
    }
    QCOMPARE(kept.readTitles, read);
    QCOMPARE(kept.unread, items - Marks);
    // Nothing the window counted before the kill went missing.
    QVERIFY2(kept.unread >= shownBefore,
             qPrintable(QStringLiteral("%1 kept, %2 shown").arg(kept.unread).arg(shownBefore)));

    // With its host gone nothing new can come: the window's name says what was kept at once.
    web.reset();
    RunningReader again;
    QVERIFY(again.start(host, {}, ownFolders(home)));
    const quint32 restarted = again.mainWindow();
    QVERIFY(restarted);
    QTRY_COMPARE_WITH_TIMEOUT(windowName(restarted), titleWith(kept.unread), 2000);
    QVERIFY(keepScreenshot(grabScreen(), QStringLiteral("following-after-kill.png")));
}

QTEST_MAIN(TestFollowingProgram)
#include "tst_followingprogram.moc"
