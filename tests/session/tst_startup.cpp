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

QStringList connectCalls(const QString &host, int port = 80)
{
    return {QStringLiteral("Close"), QStringLiteral("RemoteHost ") + host,
            QStringLiteral("RemotePort ") + QString::number(port), QStringLiteral("Connect")};
}

// A directory host of the test's own, so that the default address is told apart from
// anything hard-wired.
Settings directorySettings()
{
    Settings s;
    s.DirectoryHost = QStringLiteral("dir.example");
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
    void startUpHidesResultsAndResetsCount();
    void startedWith_data();
    void startedWith();
    void unusableSavedFileStopsNothing();
    void savedAddressIsReplacedWhole();

    void startFetch_data();
    void startFetch();
    void otherSchemeIsNotFetched();
    void startFetchEmptiesCaptureButKeepsCount();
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
    QCOMPARE(reader.client().calls, connectCalls(host));
    QVERIFY(!Ui(reader.window).goButton->isEnabled());
    QVERIFY(QGuiApplication::overrideCursor());
    QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
}

void TestStartup::startUpHidesResultsAndResetsCount()
{
    TestReader reader(directorySettings());
    QVERIFY(reader.workDirReady());
    reader.session.setCapture(QStringList(7));
    reader.window.show();
    reader.session.start();

    QCOMPARE(reader.session.capture().size(), 0);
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
    settings.StartAddress = startAddress;
    QTemporaryDir downloads;
    QVERIFY(downloads.isValid());
    if (!file.isEmpty()) {
        QFile feed(downloads.filePath(QStringLiteral("harbour news.rss")));
        QVERIFY(feed.open(QIODevice::WriteOnly));
        feed.write(file);
        settings.StartFile = QFileInfo(feed).absoluteFilePath();
    }
    TestReader reader(settings);
    QVERIFY(reader.workDirReady());
    writeSaved("http://old.example/rss\r\n");
    reader.session.start();

    QCOMPARE(savedBytes(), saved);
    QCOMPARE(reader.client().calls, calls);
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
    QCOMPARE(reader.client().calls, connectCalls(QStringLiteral("dir.example")));

    reader.client().calls.clear();
    Ui(reader.window).addressBox->setText(QStringLiteral("http://other.example/feed"));
    reader.session.fetch();
    QCOMPARE(reader.client().calls, connectCalls(QStringLiteral("other.example")));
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
    QTest::newRow("path only") << "/feed.xml" << true << QString() << 80 << false << "/feed.xml";
    QTest::newRow("slash beyond 32767")
        << QStringLiteral("http://") + longHost + QStringLiteral("/rss") << true << longHost << 80
        << false << QStringLiteral("http://") + longHost + QStringLiteral("/rss");
    QTest::newRow("no path") << "http://news.example" << false << QString() << 0 << false
                             << "http://news.example/feed.xml";
    QTest::newRow("https, no path") << "https://news.example" << false << QString() << 0 << false
                                    << "https://news.example/feed.xml";
    QTest::newRow("empty") << "" << false << QString() << 0 << false << "/feed.xml";
}

// GO saves the address as typed, and either connects to the scheme, host and port of the
// address read as a URL, or completes an address without a path.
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
        QCOMPARE(reader.client().calls, QStringList());
        QVERIFY(Ui(reader.window).goButton->isEnabled());
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    } else {
        QCOMPARE(reader.client().calls, connectCalls(host, port));
        QCOMPARE(reader.client().secure, secure);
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

    QCOMPARE(reader.client().calls, QStringList{QStringLiteral("Close")});
    QVERIFY(Ui(reader.window).goButton->isEnabled());
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    QCOMPARE(Ui(reader.window).titleLabel->text(), QStringLiteral("..."));
    QVERIFY(Ui(reader.window)
                .descriptionBox->toPlainText()
                .startsWith("Cannot fetch ftp://news.example/rss"));
}

// Pieces of a fetch that never completed are emptied, but the count runs on from the last
// parse, so the next piece lands after them.
void TestStartup::startFetchEmptiesCaptureButKeepsCount()
{
    TestReader reader(directorySettings());
    QVERIFY(reader.workDirReady());
    reader.session.setCapture(QStringList(3, QStringLiteral("old")));
    reader.session.setPollTicks(4);
    Ui(reader.window).addressBox->setText(QStringLiteral("http://news.example/rss"));

    reader.session.fetch();

    QCOMPARE(reader.session.pollTicks(), 0);
    QCOMPARE(reader.session.capture(), QStringList(3));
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

    reader.client().open();
    reader.client().receive(QStringLiteral("HTTP/1.0 200 OK\r\n\r\nnot a feed"));
    reader.client().peerClose();

    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    QVERIFY(Ui(reader.window).goButton->isEnabled());
}

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
