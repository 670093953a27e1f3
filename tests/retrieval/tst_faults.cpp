// SPDX-License-Identifier: GPL-3.0-or-later
// The reader with the real client against servers that misbehave: a name that does not
// resolve, a close or reset before any answer or in the middle of one, a server that never
// closes, thousands of pieces, a huge answer that is no feed, and bytes that are no text.
// Whatever comes, the reader must not crash, must keep the window answering, must say what
// happened, and must fetch a good feed afterwards.

#include "core/settings.h"
#include "core/tcpclient.h"
#include "feeds.h"
#include "peakmemory.h"
#include "scriptedserver.h"
#include "testreader.h"
#include "window/descriptionview.h"
#include "window/listbox.h"
#include "window/mainwindow.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <memory>

namespace {

constexpr int Timeout = 10000;
// Reads enough for an answer to have come in far more pieces than any whole answer does.
constexpr int ManyReads = 100;
// Room for a 50 MB answer on a slow or instrumented build.
constexpr int LongTimeout = 60000;
constexpr int GoodHost = 119;
// Generous: the window must answer within a few seconds whatever arrives. How quickly it
// answers is measured and printed, not judged here.
constexpr qint64 LongestAllowedGapMs = 5000;

enum class Ending
{
    Close,     // the server sends its pieces and closes
    Reset,     // the server sends its pieces and resets the connection
    StayOpen,  // the server sends its pieces and never closes
    NoSuchName // the host name does not resolve
};

const QByteArray OkHeader = "HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\n\r\n";

QByteArray feed(const QByteArray &title, int items, const QByteArray &itemTitle = "Item")
{
    QByteArray document = "<?xml version=\"1.0\"?>\r\n<rss version=\"2.0\"><channel>\r\n<title>" +
                          title + "</title>\r\n<link>http://example.org/</link>\r\n";
    for (int i = 1; i <= items; ++i)
        document += "<item><title>" + itemTitle + ' ' + QByteArray::number(i) +
                    "</title><link>http://example.org/" + QByteArray::number(i) +
                    "</link><description>Text " + QByteArray::number(i) +
                    "</description></item>\r\n";
    return document + "</channel></rss>\r\n";
}

// The entries of a first parse of feed(..., items, itemTitle).
QStringList entriesOf(const QByteArray &itemTitle, int items)
{
    QStringList entries;
    for (int i = 1; i <= items; ++i)
        entries << QStringLiteral("...") +
                       QString::fromUtf8(itemTitle + ' ' + QByteArray::number(i));
    return entries;
}

QList<QByteArray> split(const QByteArray &bytes, qsizetype pieceSize)
{
    QList<QByteArray> pieces;
    for (qsizetype at = 0; at < bytes.size(); at += pieceSize)
        pieces << bytes.mid(at, pieceSize);
    return pieces;
}

QList<QByteArray> splitInto(const QByteArray &bytes, int count)
{
    QList<QByteArray> pieces;
    for (int i = 0; i < count; ++i)
        pieces << bytes.mid(bytes.size() * i / count,
                            bytes.size() * (i + 1) / count - bytes.size() * i / count);
    return pieces;
}

QByteArray junk(qsizetype size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator random(seed);
    random.fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
    return bytes;
}

// Ticks every 50 ms and keeps the longest time between two ticks: how long the window went
// without dispatching its events.
class Heartbeat
{
public:
    Heartbeat()
    {
        timer.setInterval(50);
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const qint64 now = clock.elapsed();
            longest = std::max(longest, now - last);
            last = now;
        });
        clock.start();
        timer.start();
    }
    qint64 longestGapMs() const { return std::max(longest, clock.elapsed() - last); }

private:
    QTimer timer;
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
};

} // namespace

Q_DECLARE_METATYPE(Ending)

class TestFaults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void faults_data();
    void faults();
    void answerThatIsNoFeedIsCut_data();
    void answerThatIsNoFeedIsCut();

private:
    QTemporaryDir workDir;
    std::unique_ptr<ScriptedServer> goodServer;
};

void TestFaults::initTestCase()
{
    QVERIFY(workDir.isValid());
    QVERIFY(QDir::setCurrent(workDir.path()));
    goodServer = std::make_unique<ScriptedServer>(GoodHost);
    QVERIFY(goodServer->isListening());
    goodServer->respond({OkHeader, feed("Good Feed", 3)});
}

void TestFaults::cleanup()
{
    ResetCursor();
}

void TestFaults::faults_data()
{
    QTest::addColumn<int>("hostByte");
    QTest::addColumn<Ending>("ending");
    QTest::addColumn<QList<QByteArray>>("pieces");
    QTest::addColumn<int>("pauseMs");
    // Reads the reader must get for the case to test what it says.
    QTest::addColumn<int>("leastPieces");
    // What the window shows of the fault: the entries, the title's caption, the most the
    // description box shows (nothing when 0), and what it starts with.
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("label1");
    QTest::addColumn<int>("shownAtMost");
    QTest::addColumn<QString>("told");
    // An answer that is no feed shows this before at most 100000 characters of its text.
    const QString noFeed = QStringLiteral("This page is not a feed\n\n");
    const int noFeedAtMost = int(noFeed.size()) + 100000;

    const QList<QByteArray> nothing;
    const QStringList none;

    // A failed fetch says why under "...".
    QTest::newRow("name that does not resolve")
        << 0 << Ending::NoSuchName << nothing << 0 << 0 << none << QStringLiteral("...")
        << int(QStringLiteral("Cannot reach Http:x: host not found").size())
        << QStringLiteral("Cannot reach Http:x: host not found");
    const QString withoutAnswer =
        QStringLiteral("127.0.0.%1 closed the connection without answering");
    QTest::newRow("closed before any answer")
        << 117 << Ending::Close << nothing << 0 << 0 << none << QStringLiteral("...")
        << int(withoutAnswer.arg(117).size()) << withoutAnswer.arg(117);
    QTest::newRow("reset before any answer")
        << 118 << Ending::Reset << nothing << 0 << 0 << none << QStringLiteral("...")
        << int(withoutAnswer.arg(118).size()) << withoutAnswer.arg(118);

    // The reset comes where the third item should follow; what came before is the answer.
    const QByteArray cutFeed = feed("Cut Short", 5);
    const qsizetype cut = cutFeed.indexOf("<item><title>Item 3");
    QTest::newRow("reset in the middle of a response")
        << 101 << Ending::Reset
        << QList<QByteArray>{OkHeader, cutFeed.left(cut / 2), cutFeed.mid(cut / 2, cut - cut / 2)}
        << 50 << 3 << entriesOf("Item", 2) << QStringLiteral("CUT SHORT\r\n") << 0 << QString();

    QTest::newRow("server that never closes")
        << 102 << Ending::StayOpen << QList<QByteArray>{OkHeader, feed("Never Closed", 3)} << 50
        << 2 << none << QString() << 0 << QString();

    // Sent without pauses, a few pieces reach the reader together; the feed must still be
    // read whole.
    QTest::newRow("thousands of pieces")
        << 103 << Ending::Close << splitInto(OkHeader + feed("Many Pieces", 40), 4000) << 0
        << ManyReads << entriesOf("Item", 40) << QStringLiteral("MANY PIECES\r\n") << 0
        << QString();

    // A log served by mistake: 50 MB of text lines, no feed, in thousands of pieces.
    QByteArray log = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n";
    log.reserve(50 * 1024 * 1024 + 100);
    for (int line = 0; log.size() < 50 * 1024 * 1024; ++line)
        log += "2026-12-17 02:10:37 worker[" + QByteArray::number(line % 97) + "]: request " +
               QByteArray::number(line) + " served in 3 ms, no errors\r\n";
    QTest::newRow("50 MB that is no feed")
        << 104 << Ending::Close << splitInto(log, 4000) << 0 << ManyReads << none
        << QStringLiteral("...") << noFeedAtMost << noFeed;

    // Broken sequences of several kinds, some of them split between two pieces, and a
    // character that never ends.
    const QByteArray badTitle = "Caf\xE9 \xC0\xAF \xED\xA0\x80 \xFF";
    QTest::newRow("invalid UTF-8")
        << 105 << Ending::Close
        << split(OkHeader + feed("Bad \xC3\x28 Bytes", 3, badTitle) + "\xFF\xFE\xF0\x9F", 5) << 1
        << 2 << entriesOf(badTitle, 3) << QString::fromUtf8("BAD \xC3\x28 BYTES\r\n") << 0
        << QString();

    const QByteArray nul(1, '\0');
    QTest::newRow("NUL bytes") << 106 << Ending::Close
                               << QList<QByteArray>{OkHeader + nul + nul,
                                                    feed("Nul" + nul + "Title", 3,
                                                         "It" + nul + "em"),
                                                    nul}
                               << 30 << 3 << entriesOf("It" + nul + "em", 3)
                               << QString::fromUtf8("NUL" + nul + "TITLE\r\n") << 0 << QString();

    // No head at all: the bytes are the document.
    QTest::newRow("binary junk") << 107 << Ending::Close << split(junk(1024 * 1024, 1), 64 * 1024)
                                 << 0 << 1 << none << QStringLiteral("...") << noFeedAtMost
                                 << noFeed;
    QTest::newRow("binary junk around a feed")
        << 108 << Ending::Close
        << QList<QByteArray>{OkHeader, junk(4096, 2), feed("Junk Around", 3), junk(4096, 3)} << 30
        << 4 << entriesOf("Item", 3) << QStringLiteral("JUNK AROUND\r\n") << 0 << QString();
}

// Whatever the server does, the reader keeps the window answering, shows what it received
// as it would any answer or says why none came, and fetches a good feed next.
void TestFaults::faults()
{
    QFETCH(int, hostByte);
    QFETCH(Ending, ending);
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(int, pauseMs);
    QFETCH(int, leastPieces);
    QFETCH(QStringList, entries);
    QFETCH(QString, label1);
    QFETCH(int, shownAtMost);
    QFETCH(QString, told);

    std::unique_ptr<ScriptedServer> server;
    int responsesDone = 0;
    if (ending != Ending::NoSuchName) {
        server = std::make_unique<ScriptedServer>(hostByte);
        QVERIFY(server->isListening());
        server->pauseMs = pauseMs;
        connect(server.get(), &ScriptedServer::responseDone, this, [&] { ++responsesDone; });
        server->resetAtEnd = ending == Ending::Reset;
        if (ending == Ending::StayOpen)
            server->respondAndStayOpen(pieces);
        else
            server->respond(pieces);
    }
    // An address whose port is no number is not a URL; its host text then goes to the
    // resolver, which refuses a name with a colon without asking the network.
    const QString host = ending == Ending::NoSuchName ? QStringLiteral("Http:x")
                                                      : QStringLiteral("127.0.0.%1").arg(hostByte);

    TestReader reader(Settings{}, true);
    reader.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&reader.window));
    ResetPeakResident();
    QElapsedTimer took;
    took.start();
    qint64 longestGap = 0;
    std::unique_ptr<QSignalSpy> reads;
    {
        Heartbeat heartbeat;
        reader.fetch(QStringLiteral("http://%1/feed.xml").arg(host));
        reads =
            std::make_unique<QSignalSpy>(reader.tp.clients.value(0).data(), &TcpClient::readyRead);
        if (ending == Ending::StayOpen) {
            QTRY_COMPARE_WITH_TIMEOUT(responsesDone, 1, Timeout);
            QTest::qWait(1500);
            QVERIFY(!reader.finished());
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(reader.finished(), LongTimeout);
        }
        // Let the window lay out and paint what it was given.
        QTest::qWait(300);
        longestGap = heartbeat.longestGapMs();
    }
    qInfo("%s: %lld ms, %d pieces, window answered within %lld ms, peak %lld MiB",
          QTest::currentDataTag(), took.elapsed(), int(reads->count()), longestGap,
          PeakResidentMiB());

    QVERIFY2(reads->count() >= leastPieces, qPrintable(QString::number(reads->count())));
    QVERIFY2(longestGap < LongestAllowedGapMs, qPrintable(QString::number(longestGap)));
    QVERIFY(reader.session.items().size() <= 500);
    QCOMPARE(reader.entries(), entries);
    QCOMPARE(Ui(reader.window).titleLabel->text(), label1);
    const QString description = Ui(reader.window).descriptionBox->toPlainText();
    QVERIFY2(description.size() <= shownAtMost, qPrintable(QString::number(description.size())));
    QCOMPARE(description.isEmpty(), shownAtMost == 0);
    QVERIFY2(description.startsWith(told), qPrintable(description.left(300)));

    // A good feed next: GO closes whatever is left of the faulty exchange.
    reader.fetch(QStringLiteral("http://127.0.0.%1/feed.xml").arg(GoodHost));
    QTRY_VERIFY_WITH_TIMEOUT(reader.finished(), Timeout);
    QCOMPARE(Ui(reader.window).titleLabel->text(), QStringLiteral("GOOD FEED\r\n"));
    QCOMPARE(Ui(reader.window).itemList->count(), 3);
    QVERIFY(Ui(reader.window).itemList->isVisible());
    if (server)
        QTRY_COMPARE_WITH_TIMEOUT(server->openConnections(), 0, Timeout);
}

void TestFaults::answerThatIsNoFeedIsCut_data()
{
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("whole");
    QTest::addColumn<QString>("said"); // the line above the page's text

    const QString noFeed = QStringLiteral("This page is not a feed");
    const QString notFound = QStringLiteral("news.example answered 404 Not Found for /feed.xml");
    QTest::newRow("an error page") << QByteArray("404 Not Found") << 300 << true << notFound;
    QTest::newRow("5 MB error page")
        << QByteArray("404 Not Found") << 5 * 1024 * 1024 << false << notFound;
    QTest::newRow("5 MB that is no feed")
        << QByteArray("200 OK") << 5 * 1024 * 1024 << false << noFeed;
}

// The description box shows the page of an answer that is no feed from its start, whole
// when it is short; a long one is cut where its layout would stop the window, and says so.
void TestFaults::answerThatIsNoFeedIsCut()
{
    QFETCH(QByteArray, status);
    QFETCH(int, length);
    QFETCH(bool, whole);
    QFETCH(QString, said);

    TestReader reader;
    QString page = QStringLiteral("Not Found");
    for (int i = 0; page.size() < length; ++i)
        page += QStringLiteral(" word%1").arg(i);
    page.truncate(length);
    reader.fetch(QStringLiteral("http://news.example/feed.xml"));
    reader.client().accept();
    const QByteArray answer = Feeds::answer(page, status);
    reader.client().receive(answer.left(answer.size() / 2));
    reader.client().receive(answer.mid(answer.size() / 2));
    reader.client().peerClose();

    QVERIFY(reader.finished());
    const QString box = Ui(reader.window).descriptionBox->toPlainText();
    const QString start = said + QStringLiteral("\n\n");
    if (whole) {
        QCOMPARE(box, start + page.trimmed());
    } else {
        const qsizetype note = box.lastIndexOf(QStringLiteral("\n\n[The rest of this page, "));
        QVERIFY2(note > 0, qPrintable(box.right(200)));
        QVERIFY(box.endsWith(QStringLiteral(" KB, is not shown.]")));
        // What is shown is the page's start, as it came.
        QVERIFY(page.startsWith(box.first(note).sliced(start.size())));
        QVERIFY(note > 10000 && note < 40000);
    }
    QCOMPARE(Ui(reader.window).titleLabel->text(), QStringLiteral("..."));
}

QTEST_MAIN(TestFaults)
#include "tst_faults.moc"
