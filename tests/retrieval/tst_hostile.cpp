// SPDX-License-Identifier: GPL-3.0-or-later
// The whole reader, real client and window, against servers and feeds that mean harm: endless
// heads, bodies and lines, compression bombs, huge titles, words and descriptions, deep
// tables, a day's Retry-After, a drip, silence, and a TLS close alert on a connection left
// open. Whatever comes, the process lives, its memory stays bounded, the window answers and
// says what happened, the user can leave the fetch, and the next feed is fetched and polled.

#include "core/settings.h"
#include "hostileserver.h"
#include "testreader.h"
#include "window/descriptionview.h"
#include "window/listbox.h"

#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QtTest>
#include <memory>

namespace {

constexpr int NormalHost = 160;
constexpr int HostileHost = 161;
constexpr int TlsHost = 162;
// Short, so that the silent server and the drip end within seconds.
constexpr int OpenMs = 2000;
constexpr int IdleMs = 2000;
constexpr int WholeMs = 4000;
constexpr int Timeout = 10000;
#ifdef __SANITIZE_ADDRESS__
// Unoptimised and instrumented: slower, and with shadow memory and a quarantine of freed
// blocks beside the reader's own.
constexpr int Instrumented = 4;
#else
constexpr int Instrumented = 1;
#endif
// Room for 64 MB over loopback on a busy or instrumented build.
constexpr int HostileTimeout = 60000 * Instrumented;
// Generous guards: a hang or a body held whole fails them, a slow machine does not.
constexpr qint64 MostPeakMiB = 400 * Instrumented;
constexpr qint64 LongestAllowedGapMs = 10000 * Instrumented;

enum class Leave
{
    No,     // the fetch runs to its end
    Go,     // GO with the normal feed's address while it is under way
    Escape, // Escape on the window while it is under way
};

const QString CutNotice = QStringLiteral("This feed was cut at 64 MB");

QStringList goodEntries()
{
    return {QStringLiteral("...Good news 1"), QStringLiteral("...Good news 2"),
            QStringLiteral("...Good news 3")};
}

// Whether the window shows the outcome of a fetch: a list, or words in the description box.
bool shows(const WindowControls &ui)
{
    return ui.itemList->count() > 0 || !ui.descriptionBox->document()->isEmpty();
}

} // namespace

Q_DECLARE_METATYPE(HostileAnswer)
Q_DECLARE_METATYPE(Leave)

class TestHostile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void hostile_data();
    void hostile();

private:
    QTemporaryDir certs;
    std::unique_ptr<HostileServer> normal;
};

void TestHostile::initTestCase()
{
    // The servers are the suite's own on loopback: nothing may stand between.
    for (const char *name :
         {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"})
        qunsetenv(name);
    QVERIFY(certs.isValid());
    QCOMPARE(QProcess::execute(QStringLiteral(MAKE_TEST_CERTS),
                               {certs.path(), QStringLiteral("127.0.0.%1").arg(TlsHost)}),
             0);
    normal = std::make_unique<HostileServer>(
        NormalHost, [](const QByteArray &) { return Hostile::Feed("Good news"); });
    QVERIFY(normal->isListening());
}

void TestHostile::cleanup()
{
    ResetCursor();
}

void TestHostile::hostile_data()
{
    QTest::addColumn<HostileAnswer>("answer");
    QTest::addColumn<bool>("tls");
    QTest::addColumn<Leave>("leave");
    // The list after the fetch: how many entries and the first; the first entry shown when
    // clickFirst is set; a line the description box must hold (none when empty); and the
    // most it and any entry may hold.
    QTest::addColumn<int>("entries");
    QTest::addColumn<QString>("firstEntry");
    QTest::addColumn<bool>("clickFirst");
    QTest::addColumn<QString>("told");
    QTest::addColumn<int>("shownAtMost");

    const QString host = QStringLiteral("127.0.0.%1").arg(HostileHost);
    // A title is cut at 1,000 characters, a description at 256 KB; the rest is their words
    // around them.
    constexpr int TitleAtMost = 1200;
    constexpr int DescriptionAtMost = 300 * 1024;
    // What is shown of an answer that is no feed.
    constexpr int PageAtMost = 110000;

    QTest::newRow("endless head") << Hostile::EndlessHead() << false << Leave::No << 0 << QString()
                                  << false
                                  << host + QStringLiteral(" sent a header larger than 64 KB")
                                  << PageAtMost;
    QTest::newRow("200 MB body") << Hostile::HugeBody() << false << Leave::No << 500
                                 << QStringLiteral("...Story") << false << CutNotice << PageAtMost;
    QTest::newRow("50 MB line without a tag")
        << Hostile::LongLine() << false << Leave::No << 0 << QString() << false
        << QStringLiteral("This page is not a feed") << PageAtMost;
    QTest::newRow("10 GB gzip bomb")
        << Hostile::Bomb(HostileAnswer::Coding::Gzip) << false << Leave::No << 1
        << QStringLiteral("...Only story") << false << CutNotice << PageAtMost;
    QTest::newRow("10 GB deflate bomb")
        << Hostile::Bomb(HostileAnswer::Coding::Deflate) << false << Leave::No << 1
        << QStringLiteral("...Only story") << false << CutNotice << PageAtMost;
    QTest::newRow("5 MB title") << Hostile::LongTitle() << false << Leave::No << 2
                                << QStringLiteral("...Words of a long title") << true
                                << QStringLiteral("Words of a long") << TitleAtMost;
    QTest::newRow("400 KB word in a title")
        << Hostile::LongWord() << false << Leave::No << 2 << QStringLiteral("...www") << true
        << QStringLiteral("www") << TitleAtMost;
    QTest::newRow("10 MB of &amp; in a description")
        << Hostile::Ampersands() << false << Leave::No << 2 << QStringLiteral("...Ampersands")
        << true << QStringLiteral("&&&&") << DescriptionAtMost;
    QTest::newRow("20 MB HTML description")
        << Hostile::LongDescription(true) << false << Leave::No << 2
        << QStringLiteral("...Long story") << true
        << QStringLiteral("Words of a long story, some bold, some not.") << DescriptionAtMost;
    QTest::newRow("20 MB plain description")
        << Hostile::LongDescription(false) << false << Leave::No << 2
        << QStringLiteral("...Long story") << true
        << QStringLiteral("Words of a long story in plain text.") << DescriptionAtMost;
    QTest::newRow("tables nested 30 deep")
        << Hostile::NestedTables() << false << Leave::No << 1 << QStringLiteral("...Tables") << true
        << QStringLiteral("Innermost") << DescriptionAtMost;
    // The next fetch goes to another host, whose polls the day's wait must not hold.
    QTest::newRow("503 with a day's Retry-After")
        << Hostile::Unavailable() << false << Leave::No << 0 << QString() << false
        << host + QStringLiteral(" asks to wait 24 hours (503)") << PageAtMost;
    QTest::newRow("one byte a second")
        << Hostile::Drip() << false << Leave::No << 0 << QString() << false
        << host + QStringLiteral(" is sending too slowly") << PageAtMost;
    QTest::newRow("silent server")
        << Hostile::Silent() << false << Leave::No << 0 << QString() << false
        << QStringLiteral("Cannot reach %1: no answer").arg(host) << PageAtMost;
    QTest::newRow("TLS close alert on a connection left open")
        << Hostile::CloseAlertOnly() << true << Leave::No << 3 << QStringLiteral("...Secure news 1")
        << false << QString() << PageAtMost;
    // What the box says once the fetch is left.
    QTest::newRow("silent server, left by GO") << Hostile::Silent() << false << Leave::Go << 0
                                               << QString() << false << QString() << PageAtMost;
    QTest::newRow("one byte a second, left by Escape")
        << Hostile::Drip() << false << Leave::Escape << 0 << QString() << false
        << QStringLiteral("Stopped fetching http://%1/feed.xml").arg(host) << PageAtMost;
}

void TestHostile::hostile()
{
    QFETCH(HostileAnswer, answer);
    QFETCH(bool, tls);
    QFETCH(Leave, leave);
    QFETCH(int, entries);
    QFETCH(QString, firstEntry);
    QFETCH(bool, clickFirst);
    QFETCH(QString, told);
    QFETCH(int, shownAtMost);

    std::optional<QSslConfiguration> serverTls;
    if (tls) {
        const QString name = certs.filePath(QStringLiteral("server-127.0.0.%1").arg(TlsHost));
        QFile key(name + QStringLiteral(".key"));
        QVERIFY(key.open(QIODevice::ReadOnly));
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setLocalCertificateChain(
            QSslCertificate::fromPath(name + QStringLiteral(".pem")));
        configuration.setPrivateKey(QSslKey(&key, QSsl::Ec));
        configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
        serverTls = configuration;
    }
    const HostileServer server(
        tls ? TlsHost : HostileHost, [answer](const QByteArray &) { return answer; }, serverTls);
    QVERIFY(server.isListening());

    Settings settings;
    settings.openTimeoutMs = OpenMs;
    settings.idleTimeoutMs = IdleMs;
    settings.wholeTimeoutMs = WholeMs;
    settings.testCaFile = certs.filePath(QStringLiteral("ca.pem"));
    TestReader reader(settings, true);
    QVERIFY(reader.workDirReady());
    reader.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&reader.window));
    const WindowControls ui = Ui(reader.window);

    ResetPeakResident();
    const qint64 peakBefore = PeakResidentMiB();
    qint64 longestGap = 0;
    {
        const LoopHeartbeat heartbeat;
        reader.fetch(server.address(QStringLiteral("/feed.xml")));
        if (leave == Leave::No) {
            // A large answer is read beside the window after the fetch has ended.
            QTRY_VERIFY_WITH_TIMEOUT(reader.finished() && shows(ui), HostileTimeout);
            if (clickFirst) {
                QVERIFY(ui.itemList->count() > 0);
                QTest::mouseClick(ui.itemList->viewport(), Qt::LeftButton, {},
                                  ui.itemList->visualItemRect(ui.itemList->item(0)).center());
            }
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(server.requests(), 1, Timeout);
            QTest::qWait(1500);
            QVERIFY(!reader.finished());
            if (leave == Leave::Escape)
                QTest::keyClick(&reader.window, Qt::Key_Escape);
            else
                reader.fetch(normal->address(QStringLiteral("/feed.xml")));
            // At once: nothing of the fetch left is waited for.
            QVERIFY(leave == Leave::Go || reader.finished());
            QVERIFY2(ui.descriptionBox->toPlainText().contains(told),
                     qPrintable(ui.descriptionBox->toPlainText().left(300)));
        }
        // Let the window lay out and paint what it was given.
        QTest::qWait(300);
        longestGap = heartbeat.longestGapMs();
    }
    const qint64 peak = PeakResidentMiB();
    qInfo("%s: window answered within %lld ms; peak resident %lld MiB (%lld before)",
          QTest::currentDataTag(), longestGap, peak, peakBefore);
    QVERIFY2(peak < MostPeakMiB, qPrintable(QString::number(peak)));
    QVERIFY2(longestGap < LongestAllowedGapMs, qPrintable(QString::number(longestGap)));

    if (leave == Leave::No) {
        QCOMPARE(ui.itemList->count(), entries);
        if (entries > 0)
            QVERIFY2(ui.itemList->item(0)->text().startsWith(firstEntry),
                     qPrintable(ui.itemList->item(0)->text().left(100)));
        for (const QString &entry : reader.entries())
            QVERIFY2(entry.size() <= shownAtMost, qPrintable(QString::number(entry.size())));
        const QString description = ui.descriptionBox->toPlainText();
        QVERIFY2(description.size() <= shownAtMost,
                 qPrintable(QString::number(description.size())));
        QVERIFY2(description.contains(told), qPrintable(description.left(300)));
    }

    // The next feed: GO shows its list, and its poll goes out whatever the last host asked.
    if (leave != Leave::Go)
        reader.fetch(normal->address(QStringLiteral("/feed.xml")));
    QTRY_VERIFY_WITH_TIMEOUT(reader.finished() && shows(ui), Timeout);
    QVERIFY2(reader.entries() == goodEntries(),
             qPrintable(ui.descriptionBox->toPlainText().left(300)));
    QCOMPARE(ui.titleLabel->text(), QStringLiteral("GOOD NEWS\r\n"));
    if (leave != Leave::No) {
        // The fetch left says nothing more, not even when its time would have run out.
        QTest::qWait(IdleMs + 500);
        QCOMPARE(reader.entries(), goodEntries());
        QVERIFY2(!ui.descriptionBox->toPlainText().contains(
                     QStringLiteral("127.0.0.%1").arg(HostileHost)),
                 qPrintable(ui.descriptionBox->toPlainText().left(300)));
    }
    const int requests = normal->requests();
    for (int tick = 0; tick < 5; ++tick)
        reader.session.pollTick();
    QTRY_COMPARE_WITH_TIMEOUT(normal->requests(), requests + 1, Timeout);
    QTRY_COMPARE_WITH_TIMEOUT(reader.entries(), goodEntries(), Timeout);
}

QTEST_MAIN(TestHostile)
#include "tst_hostile.moc"
