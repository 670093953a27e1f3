// SPDX-License-Identifier: GPL-3.0-or-later
// Startup and the GO operation: the saved address, the host taken out of the address and
// the connection asked for, against the fake client.

#include "controls.h"
#include "core/settings.h"
#include "fakeclient.h"
#include "session/readersession.h"
#include "testreader.h"
#include "window/descriptionview.h"
#include "window/listbox.h"
#include "window/mainwindow.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString SavedFile = QStringLiteral("RADirizur.ini");

QByteArray savedBytes()
{
    QFile file(SavedFile);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArrayLiteral("<unreadable>");
    return file.readAll();
}

void writeSaved(const QByteArray &bytes)
{
    QFile file(SavedFile);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

QStringList connectCalls(const QString &host, int port = 80, bool secure = false)
{
    return {QStringLiteral("connectToHost %1:%2%3")
                .arg(host)
                .arg(port)
                .arg(secure ? QStringLiteral(" tls") : QString())};
}

// A directory host of the test's own, so that the default address is told apart from
// anything hard-wired.
Settings directorySettings()
{
    Settings s;
    s.directoryHost = QStringLiteral("dir.example");
    return s;
}

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void startUp_data();
    void startUp();
    void startUpHidesResults();
    void startedWith_data();
    void startedWith();
    void unusableSavedFileStopsNothing();
    void savedAddressIsReplacedWhole();

    void startFetch_data();
    void startFetch();
    void otherSchemeIsNotFetched();
    void unfinishedFetchLeavesNothingBehind();
    void busyPointerIsNotStacked();
};

void TestStartup::cleanup()
{
    ResetCursor();
}

void TestStartup::startUp_data()
{
    QTest::addColumn<bool>("fileExists");
    QTest::addColumn<QByteArray>("fileBytes");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("host");

    const QString fallback = QStringLiteral("http://dir.example/feedlist.xml");
    QTest::newRow("no file") << false << QByteArray() << fallback << "dir.example";
    QTest::newRow("empty file") << true << QByteArray() << fallback << "dir.example";
    QTest::newRow("9 characters") << true << QByteArray("http://ab\r\n") << fallback
                                  << "dir.example";
    QTest::newRow("10 characters")
        << true << QByteArray("http://a/b\r\n") << QStringLiteral("http://a/b") << "a";
    QTest::newRow("10 characters, no line break")
        << true << QByteArray("http://a/b") << QStringLiteral("http://a/b") << "a";
    QTest::newRow("several lines")
        << true << QByteArray("http://one.example/rss\r\nhttp://two.example/rss\r\n")
        << QStringLiteral("http://one.example/rss") << "one.example";
    QTest::newRow("lines ended by LF alone")
        << true << QByteArray("http://one.example/rss\nhttp://two.example/rss\n")
        << QStringLiteral("http://one.example/rss") << "one.example";
    QTest::newRow("UTF-8 address")
        << true << QByteArray("http://bücher.example/ß\r\n")
        << QStringLiteral("http://bücher.example/ß")
        << QStringLiteral("xn--bcher-kva.example"); // the name as the resolver takes it
}

// The first line comes back into the address box (a short one gives the directory's list),
// is fetched, and is the one line left in the file.
void TestStartup::startUp()
{
    QFETCH(bool, fileExists);
    QFETCH(QByteArray, fileBytes);
    QFETCH(QString, address);
    QFETCH(QString, host);
    TestReader reader(directorySettings());
    QVERIFY(reader.workDirReady());
    if (fileExists)
        writeSaved(fileBytes);
    reader.session.start();

    QCOMPARE(Ui(reader.window).addressBox->text(), address);
    QCOMPARE(savedBytes(), address.toUtf8() + "\r\n");
    QCOMPARE(reader.tp.log.calls, connectCalls(host));
    QVERIFY(!Ui(reader.window).goButton->isEnabled());
    QVERIFY(QGuiApplication::overrideCursor());
    QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
}

void TestStartup::startUpHidesResults()
{
    TestReader reader(directorySettings());
    QVERIFY(reader.workDirReady());
    reader.window.show();
    reader.session.start();

    QVERIFY(!Ui(reader.window).visitButton->isVisible());
    QVERIFY(!Ui(reader.window).itemList->isVisible());
    QVERIFY(!Ui(reader.window).descriptionBox->isVisible());
    QVERIFY(!Ui(reader.window).titleLabel->isVisible());
    QVERIFY(Ui(reader.window).addressBox->isVisible());
    QVERIFY(Ui(reader.window).goButton->isVisible());
}

// An address on the command line is fetched instead of the saved one and saved as GO saves
// it; a feed file is read from disk and parsed once, and the saved address stays.
void TestStartup::startedWith_data()
{
    QTest::addColumn<QString>("startAddress");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("saved");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QStringList>("entries");

    const QByteArray feed = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\">"
                            "<channel><title>Harbour</title>\n<item><title>Caf\xC3\xA9 opens"
                            "</title></item>\r\n<item><title>Tide low</title></item></channel>"
                            "</rss>\n";
    QTest::newRow("address") << QStringLiteral("http://given.example/feed.xml") << QByteArray()
                             << QByteArray("http://given.example/feed.xml\r\n")
                             << connectCalls(QStringLiteral("given.example")) << QStringList();
    QTest::newRow("feed file") << QString() << feed << QByteArray("http://old.example/rss\r\n")
                               << QStringList()
                               << QStringList{QStringLiteral("...Caf\u00E9 opens"),
                                              QStringLiteral("...Tide low")};
}

void TestStartup::startedWith()
{
    QFETCH(QString, startAddress);
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, saved);
    QFETCH(QStringList, calls);
    QFETCH(QStringList, entries);
    Settings settings = directorySettings();
    settings.startAddress = startAddress;
    QTemporaryDir downloads;
    QVERIFY(downloads.isValid());
    if (!file.isEmpty()) {
        QFile feed(downloads.filePath(QStringLiteral("harbour news.rss")));
        QVERIFY(feed.open(QIODevice::WriteOnly));
        feed.write(file);
        settings.startFile = QFileInfo(feed).absoluteFilePath();
    }
    TestReader reader(settings);
    QVERIFY(reader.workDirReady());
    writeSaved("http://old.example/rss\r\n");
    reader.session.start();

    QCOMPARE(savedBytes(), saved);
    QCOMPARE(reader.tp.log.calls, calls);
    QCOMPARE(reader.entries(), entries);
}

// A saved-address "file" that can be neither opened nor written (here a directory of that
// name) counts as empty: the directory's list is fetched all the same.
void TestStartup::unusableSavedFileStopsNothing()
{
    TestReader reader(directorySettings());
    QVERIFY(reader.workDirReady());
    QVERIFY(QDir().mkdir(SavedFile));
    reader.session.start();
    QCOMPARE(Ui(reader.window).addressBox->text(),
             QStringLiteral("http://dir.example/feedlist.xml"));
    QCOMPARE(reader.tp.log.calls, connectCalls(QStringLiteral("dir.example")));

    reader.tp.log.calls.clear();
    Ui(reader.window).addressBox->setText(QStringLiteral("http://other.example/feed"));
    reader.session.fetch();
    // The fetch under way ends first.
    QCOMPARE(reader.tp.log.calls,
             QStringList{QStringLiteral("abort")} + connectCalls(QStringLiteral("other.example")));
    QVERIFY(QFileInfo(SavedFile).isDir());
}

// The new line goes into a file of its own that then takes the old one's name: whoever still
// holds the old file reads the old line whole, and no scratch file is left behind.
void TestStartup::savedAddressIsReplacedWhole()
{
    TestReader reader(directorySettings());
    QVERIFY(reader.workDirReady());
    writeSaved("http://old.example/rss\r\n");
    QFile old(SavedFile);
    QVERIFY(old.open(QIODevice::ReadOnly));

    Ui(reader.window).addressBox->setText(QStringLiteral("http://new.example/rss"));
    reader.session.fetch();

    QCOMPARE(old.readAll(), QByteArray("http://old.example/rss\r\n"));
    QCOMPARE(savedBytes(), QByteArray("http://new.example/rss\r\n"));
    QCOMPARE(QDir().entryList(QDir::Files | QDir::Hidden), QStringList{SavedFile});
}

void TestStartup::startFetch_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("fetched");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("secure");
    QTest::addColumn<QString>("shown");

    const QString longHost(40000, u'a');
    QTest::newRow("plain") << "http://news.example/rss.xml" << true << "news.example" << 80 << false
                           << "http://news.example/rss.xml";
    QTest::newRow("upper-case scheme") << "HTTP://NEWS.EXAMPLE/RSS" << true << "news.example" << 80
                                       << false << "HTTP://NEWS.EXAMPLE/RSS";
    QTest::newRow("mixed-case scheme") << "Http://news.example/rss" << true << "news.example" << 80
                                       << false << "Http://news.example/rss";
    QTest::newRow("https") << "https://news.example/rss" << true << "news.example" << 443 << true
                           << "https://news.example/rss";
    QTest::newRow("https with a port") << "HTTPS://news.example:8443/rss" << true << "news.example"
                                       << 8443 << true << "HTTPS://news.example:8443/rss";
    QTest::newRow("no scheme") << "news.example/rss" << true << "news.example" << 80 << false
                               << "news.example/rss";
    QTest::newRow("no scheme, a port") << "news.example:8080/rss" << true << "news.example" << 8080
                                       << false << "news.example:8080/rss";
    QTest::newRow("port") << "http://news.example:8080/rss" << true << "news.example" << 8080
                          << false << "http://news.example:8080/rss";
    QTest::newRow("spaces go as in the request")
        << "http://my news/a b.xml" << true << "mynews" << 80 << false << "http://my news/a b.xml";
    QTest::newRow("port out of range")
        << "http://news.example:99999/rss" << true << "news.example:99999" << 80 << false
        << "http://news.example:99999/rss";
    QTest::newRow("slash beyond 32767")
        << QStringLiteral("http://") + longHost + QStringLiteral("/rss") << true << longHost << 80
        << false << QStringLiteral("http://") + longHost + QStringLiteral("/rss");
    // A host alone is its home page.
    QTest::newRow("no path") << "http://news.example" << true << "news.example" << 80 << false
                             << "http://news.example";
    QTest::newRow("https, no path") << "https://news.example" << true << "news.example" << 443
                                    << true << "https://news.example";
    QTest::newRow("no scheme, no path")
        << "news.example" << true << "news.example" << 80 << false << "news.example";
    // Nothing names a host: the address is completed, not fetched.
    QTest::newRow("empty") << "" << false << QString() << 0 << false << "/feed.xml";
    QTest::newRow("scheme alone") << "http://" << false << QString() << 0 << false
                                  << "http:///feed.xml";
    QTest::newRow("path only") << "/feed.xml" << false << QString() << 0 << false
                               << "/feed.xml/feed.xml";
}

// GO saves the address as typed, and either connects to the scheme, host and port of the
// address read as a URL, or completes an address that names no host.
void TestStartup::startFetch()
{
    QFETCH(QString, typed);
    QFETCH(bool, fetched);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(bool, secure);
    QFETCH(QString, shown);

    TestReader reader(directorySettings());
    QVERIFY(reader.workDirReady());
    Ui(reader.window).addressBox->setText(typed);
    reader.session.fetch();

    QCOMPARE(Ui(reader.window).addressBox->text(), shown);
    QCOMPARE(savedBytes(), typed.toUtf8() + "\r\n");
    if (!fetched) {
        QCOMPARE(reader.tp.log.calls, QStringList());
        QVERIFY(Ui(reader.window).goButton->isEnabled());
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    } else {
        QCOMPARE(reader.tp.log.calls, connectCalls(host, port, secure));
        QVERIFY(!Ui(reader.window).goButton->isEnabled());
        QVERIFY(QGuiApplication::overrideCursor());
    }
}

// Only http and https are fetched; another scheme says so where a failure is shown.
void TestStartup::otherSchemeIsNotFetched()
{
    TestReader reader(directorySettings());
    QVERIFY(reader.workDirReady());
    Ui(reader.window).addressBox->setText(QStringLiteral("ftp://news.example/rss"));
    reader.session.fetch();

    QCOMPARE(reader.tp.log.calls, QStringList());
    QVERIFY(Ui(reader.window).goButton->isEnabled());
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    QCOMPARE(Ui(reader.window).titleLabel->text(), QStringLiteral("..."));
    QVERIFY(Ui(reader.window)
                .descriptionBox->toPlainText()
                .startsWith("Cannot fetch ftp://news.example/rss"));
}

// What a fetch that never completed received does not join the next answer, and the poll
// count starts afresh with each GO.
void TestStartup::unfinishedFetchLeavesNothingBehind()
{
    TestReader reader(directorySettings());
    QVERIFY(reader.workDirReady());
    reader.fetch(QStringLiteral("http://news.example/rss"));
    reader.client().accept();
    reader.client().receive(QByteArray("HTTP/1.0 200 OK\r\n\r\n<rss><channel><title>Old"
                                       "</title><item><title>Stale</title></item>"));
    for (int tick = 0; tick < 4; ++tick)
        reader.session.pollTick();
    QCOMPARE(reader.session.pollTicks(), 4);

    reader.session.fetch();

    QCOMPARE(reader.session.pollTicks(), 0);
    reader.client().answer(Feeds::answer(
        QStringLiteral("<rss><channel><title>New</title><item><title>Fresh</title></item>"
                       "</channel></rss>")));
    QCOMPARE(reader.entries(), QStringList{QStringLiteral("...Fresh")});
    QCOMPARE(reader.session.kept().channelTitle, QStringLiteral("NEW"));
}

// Several GOs set one busy pointer; the one fetch that completes takes it away.
void TestStartup::busyPointerIsNotStacked()
{
    TestReader reader(directorySettings());
    QVERIFY(reader.workDirReady());
    Ui(reader.window).addressBox->setText(QStringLiteral("http://news.example/rss"));
    for (int i = 0; i < 3; ++i)
        reader.session.fetch();
    QVERIFY(QGuiApplication::overrideCursor());

    reader.client().answer("HTTP/1.0 200 OK\r\n\r\nnot a feed");

    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    QVERIFY(Ui(reader.window).goButton->isEnabled());
}

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
