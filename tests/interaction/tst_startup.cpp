// Startup and the GO operation: the saved address, the host taken out of the address and
// the connection asked for, against the fake client.

#include "controls.h"
#include "core/readerstate.h"
#include "core/settings.h"
#include "fakeclient.h"
#include "testplatform.h"
#include "window/form1.h"
#include "window/listbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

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

QStringList connectCalls(const QString &host)
{
    return {QStringLiteral("Close"), QStringLiteral("RemoteHost ") + host,
            QStringLiteral("RemotePort 80"), QStringLiteral("Connect")};
}

// A reader on the fake client, with a directory host of its own so that the default
// address is told apart from anything hard-wired.
struct Reader
{
    Reader() : form(state, settings(), tp.platform()) {}
    static Settings settings()
    {
        Settings s;
        s.DirectoryHost = QStringLiteral("dir.example");
        return s;
    }
    FakeClient &client() { return *tp.fake(); }

    TestPlatform tp;
    ReaderState state;
    Form1 form;
};

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void startUp_data();
    void startUp();
    void startUpHidesResultsAndResetsCount();
    void unusableSavedFileStopsNothing();
    void savedAddressIsReplacedWhole();

    void startFetch_data();
    void startFetch();
    void startFetchEmptiesCaptureButKeepsCount();
    void busyPointerIsNotStacked();
};

namespace {
std::unique_ptr<QTemporaryDir> workDir;
}

void TestStartup::init()
{
    workDir = std::make_unique<QTemporaryDir>();
    QVERIFY(workDir->isValid());
    QVERIFY(QDir::setCurrent(workDir->path()));
}

void TestStartup::cleanup()
{
    ResetCursor();
    QDir::setCurrent(QDir::tempPath());
    workDir.reset();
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
        << QStringLiteral("http://bücher.example/ß") << QStringLiteral("bücher.example");
}

// The first line comes back into the address box (a short one gives the directory's list),
// is fetched, and is the one line left in the file.
void TestStartup::startUp()
{
    QFETCH(bool, fileExists);
    QFETCH(QByteArray, fileBytes);
    QFETCH(QString, address);
    QFETCH(QString, host);
    if (fileExists)
        writeSaved(fileBytes);

    Reader reader;
    reader.form.StartUp();

    QCOMPARE(Ui(reader.form).Text1->text(), address);
    QCOMPARE(savedBytes(), address.toUtf8() + "\r\n");
    QCOMPARE(reader.client().calls, connectCalls(host));
    QVERIFY(!Ui(reader.form).Command1->isEnabled());
    QVERIFY(QGuiApplication::overrideCursor());
    QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
}

void TestStartup::startUpHidesResultsAndResetsCount()
{
    Reader reader;
    reader.state.ChunkCount = 7;
    reader.form.show();
    reader.form.StartUp();

    QCOMPARE(reader.state.ChunkCount, 0.0);
    QVERIFY(!Ui(reader.form).Command2->isVisible());
    QVERIFY(!Ui(reader.form).List1->isVisible());
    QVERIFY(!Ui(reader.form).Text4->isVisible());
    QVERIFY(!Ui(reader.form).Label1->isVisible());
    QVERIFY(Ui(reader.form).Text1->isVisible());
    QVERIFY(Ui(reader.form).Command1->isVisible());
}

// A saved-address "file" that can be neither opened nor written (here a directory of that
// name) counts as empty: the directory's list is fetched all the same.
void TestStartup::unusableSavedFileStopsNothing()
{
    QVERIFY(QDir().mkdir(SavedFile));

    Reader reader;
    reader.form.StartUp();
    QCOMPARE(Ui(reader.form).Text1->text(), QStringLiteral("http://dir.example/feedlist.xml"));
    QCOMPARE(reader.client().calls, connectCalls(QStringLiteral("dir.example")));

    reader.client().calls.clear();
    Ui(reader.form).Text1->setText(QStringLiteral("http://other.example/feed"));
    reader.form.StartFetch();
    QCOMPARE(reader.client().calls, connectCalls(QStringLiteral("other.example")));
    QVERIFY(QFileInfo(SavedFile).isDir());
}

// The new line goes into a file of its own that then takes the old one's name: whoever still
// holds the old file reads the old line whole, and no scratch file is left behind.
void TestStartup::savedAddressIsReplacedWhole()
{
    writeSaved("http://old.example/rss\r\n");
    QFile old(SavedFile);
    QVERIFY(old.open(QIODevice::ReadOnly));

    Reader reader;
    Ui(reader.form).Text1->setText(QStringLiteral("http://new.example/rss"));
    reader.form.StartFetch();

    QCOMPARE(old.readAll(), QByteArray("http://old.example/rss\r\n"));
    QCOMPARE(savedBytes(), QByteArray("http://new.example/rss\r\n"));
    QCOMPARE(QDir().entryList(QDir::Files | QDir::Hidden), QStringList{SavedFile});
}

void TestStartup::startFetch_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("fetched");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("shown");

    const QString longHost(40000, u'a');
    QTest::newRow("plain") << "http://news.example/rss.xml" << true << "news.example"
                           << "http://news.example/rss.xml";
    QTest::newRow("upper-case scheme") << "HTTP://NEWS.EXAMPLE/RSS" << true << "NEWS.EXAMPLE"
                                       << "HTTP://NEWS.EXAMPLE/RSS";
    QTest::newRow("mixed-case scheme stays") << "Http://news.example/rss" << true << "Http:"
                                             << "Http://news.example/rss";
    QTest::newRow("https scheme stays") << "https://news.example/rss" << true << "https:"
                                        << "https://news.example/rss";
    QTest::newRow("no scheme") << "news.example/rss" << true << "news.example"
                               << "news.example/rss";
    QTest::newRow("scheme inside the address removed too") << "http://a.http://b/c" << true << "a.b"
                                                           << "http://a.http://b/c";
    QTest::newRow("port stays in the host")
        << "http://news.example:8080/rss" << true << "news.example:8080"
        << "http://news.example:8080/rss";
    QTest::newRow("spaces stay") << "http://my news/a b.xml" << true << "my news"
                                 << "http://my news/a b.xml";
    QTest::newRow("path only") << "/feed.xml" << true << QString() << "/feed.xml";
    QTest::newRow("slash beyond 32767")
        << QStringLiteral("http://") + longHost + QStringLiteral("/rss") << true << longHost
        << QStringLiteral("http://") + longHost + QStringLiteral("/rss");
    QTest::newRow("no path") << "http://news.example" << false << QString()
                             << "http://news.example/feed.xml";
    QTest::newRow("empty") << "" << false << QString() << "/feed.xml";
}

// GO saves the address as typed, and either connects to the text before the first "/"
// once "http://" and "HTTP://" are gone, or completes an address without a path.
void TestStartup::startFetch()
{
    QFETCH(QString, typed);
    QFETCH(bool, fetched);
    QFETCH(QString, host);
    QFETCH(QString, shown);

    Reader reader;
    Ui(reader.form).Text1->setText(typed);
    reader.form.StartFetch();

    QCOMPARE(Ui(reader.form).Text1->text(), shown);
    QCOMPARE(savedBytes(), typed.toUtf8() + "\r\n");
    if (!fetched) {
        QCOMPARE(reader.client().calls, QStringList());
        QVERIFY(Ui(reader.form).Command1->isEnabled());
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    } else {
        QCOMPARE(reader.client().calls, connectCalls(host));
        QVERIFY(!Ui(reader.form).Command1->isEnabled());
        QVERIFY(QGuiApplication::overrideCursor());
    }
}

// Pieces of a fetch that never completed are emptied, but the count runs on from the last
// parse, so the next piece lands after them.
void TestStartup::startFetchEmptiesCaptureButKeepsCount()
{
    Reader reader;
    reader.state.ChunkCount = 3;
    for (int slot = 1; slot <= 3; ++slot)
        reader.state.ChunkStore[slot] = QStringLiteral("old");
    reader.state.ChunkStore[LastSlot] = QStringLiteral("old");
    reader.state.FeedBuffer = QStringLiteral("old");
    reader.state.PollTicks = 4;
    Ui(reader.form).Text1->setText(QStringLiteral("http://news.example/rss"));

    reader.form.StartFetch();

    QCOMPARE(reader.state.PollTicks, qint16(0));
    QCOMPARE(reader.state.FeedBuffer, QString());
    QCOMPARE(reader.state.ChunkCount, 3.0);
    for (int slot = 1; slot <= LastSlot; ++slot)
        QVERIFY2(reader.state.ChunkStore[slot].isEmpty(), qPrintable(QString::number(slot)));
}

// Several GOs set one busy pointer; the one fetch that completes takes it away.
void TestStartup::busyPointerIsNotStacked()
{
    Reader reader;
    Ui(reader.form).Text1->setText(QStringLiteral("http://news.example/rss"));
    for (int i = 0; i < 3; ++i)
        reader.form.StartFetch();
    QVERIFY(QGuiApplication::overrideCursor());

    reader.client().open();
    reader.client().receive(QStringLiteral("HTTP/1.0 200 OK\r\n\r\nnot a feed"));
    reader.client().peerClose();

    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    QVERIFY(Ui(reader.form).Command1->isEnabled());
}

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
