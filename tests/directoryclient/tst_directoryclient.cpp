// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/directoryclient.h"
#include "testreader.h"
#include "window/mainwindow.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <memory>

// The directory buttons against a recording client: what they ask of it, in which order,
// and what the window shows while they wait and after.
class TestDirectoryClient : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void encodeQueryValue_data();
    void encodeQueryValue();
    void loadDirectory();
    void suggestFeed_data();
    void suggestFeed();
    void suggestionAddress_data();
    void suggestionAddress();
    void suggestionNeedsALoadedFeed();
    void suggestButtonWaitsForTheNextTick();

private:
    // What the window shows a moment into a handler's wait.
    struct Snapshot
    {
        QString address;
        QString caption;
        bool enabled = true;
        bool goEnabled = true;
        QByteArray saved;
    };
    Snapshot snapshotDuringWait(QPushButton *button);
    // The directory takes the suggestion a moment after it goes out.
    void answerSuggestionAfter(int ms);
    static QByteArray savedAddress();

    std::unique_ptr<TestReader> reader;
};

const QString UserAddress = QStringLiteral("http://news.example/feed.xml");

void TestDirectoryClient::init()
{
    Settings settings;
    settings.DirectoryHost = QStringLiteral("dir.example");
    reader = std::make_unique<TestReader>(settings);
    QVERIFY(reader->workDirReady());
    QVERIFY(reader->tp.fake());
}

void TestDirectoryClient::cleanup()
{
    reader.reset();
}

QByteArray TestDirectoryClient::savedAddress()
{
    QFile file(QStringLiteral("RADirizur.ini"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(none)");
}

void TestDirectoryClient::answerSuggestionAfter(int ms)
{
    QTimer::singleShot(ms, &reader->window, [this] {
        FakeClient &client = *reader->tp.fake();
        client.open();
        client.receive(QStringLiteral("HTTP/1.0 200 OK\r\n\r\nadded"));
        client.peerClose();
    });
}

// Takes the snapshot from a timer, since the handler only returns after its wait.
TestDirectoryClient::Snapshot TestDirectoryClient::snapshotDuringWait(QPushButton *button)
{
    Snapshot during;
    QTimer::singleShot(300, &reader->window, [this, button, &during] {
        during.address = Ui(reader->window).addressBox->text();
        during.caption = button->text();
        during.enabled = button->isEnabled();
        during.goEnabled = Ui(reader->window).goButton->isEnabled();
        during.saved = savedAddress();
    });
    button->click();
    return during;
}

void TestDirectoryClient::encodeQueryValue_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("encoded");

    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("unreserved") << "AZaz09-._~"
                                << "AZaz09-._~";
    QTest::newRow("spaces") << " a  b "
                            << "%20a%20%20b%20";
    QTest::newRow("query delimiters") << "&=?+%/"
                                      << "%26%3D%3F%2B%25%2F";
    QTest::newRow("other ASCII")
        << "!*'();:@$,[]#\"<>\\^`{|}"
        << "%21%2A%27%28%29%3B%3A%40%24%2C%5B%5D%23%22%3C%3E%5C%5E%60%7B%7C%7D";
    QTest::newRow("control characters") << "\t\r\n"
                                        << "%09%0D%0A";
    QTest::newRow("e acute") << QStringLiteral("caf\u00e9") << "caf%C3%A9";
    // Letters and digits outside ASCII are escaped like any other character.
    QTest::newRow("non-ASCII letters and digits")
        << QStringLiteral("\u00c4\u03a9\u0663") << "%C3%84%CE%A9%D9%A3";
    QTest::newRow("outside the BMP") << QString::fromUtf8("x\xf0\x9d\x84\x9ey") << "x%F0%9D%84%9Ey";
}

void TestDirectoryClient::encodeQueryValue()
{
    QFETCH(QString, value);
    QFETCH(QString, encoded);
    QCOMPARE(EncodeQueryValue(value), encoded);
}

void TestDirectoryClient::loadDirectory()
{
    Ui(reader->window).addressBox->setText(UserAddress);

    const Snapshot during = snapshotDuringWait(Ui(reader->window).directoryButton);

    // The list request goes out on its own: no busy state, nothing saved.
    QCOMPARE(during.address, QStringLiteral("http://dir.example/feedlist.php"));
    QCOMPARE(during.caption, QStringLiteral("please wait"));
    QVERIFY(!during.enabled);
    QVERIFY(during.goEnabled);
    QCOMPARE(during.saved, QByteArray("(none)"));

    // Then the list itself through the ordinary fetch, which closes the first exchange.
    const QStringList expected = {
        "Close", "RemoteHost dir.example", "RemotePort 80", "Connect",
        "Close", "RemoteHost dir.example", "RemotePort 80", "Connect",
    };
    QCOMPARE(reader->tp.fake()->calls, expected);
    QCOMPARE(Ui(reader->window).addressBox->text(),
             QStringLiteral("http://dir.example/feedlist.xml"));
    QCOMPARE(savedAddress(), QByteArray("http://dir.example/feedlist.xml\r\n"));
    QVERIFY(!Ui(reader->window).goButton->isEnabled());
    QCOMPARE(Ui(reader->window).directoryButton->text(), QStringLiteral("get news list"));
    QVERIFY(Ui(reader->window).directoryButton->isEnabled());
}

void TestDirectoryClient::suggestFeed_data()
{
    QTest::addColumn<bool>("busy");
    QTest::addColumn<QStringList>("connectCalls");

    const QStringList connect = {"RemoteHost dir.example", "RemotePort 80", "Connect"};
    QTest::newRow("client idle") << false << connect;
    // A fetch or poll under way would leave the suggestion unsent.
    QTest::newRow("client busy") << true << QStringList{"Close"} + connect;
}

void TestDirectoryClient::suggestFeed()
{
    QFETCH(bool, busy);
    QFETCH(QStringList, connectCalls);

    reader->session.setChannel(QStringLiteral("NEWS"), QStringLiteral("Daily"), UserAddress);
    Ui(reader->window).addressBox->setText(UserAddress);
    reader->tp.fake()->idle = !busy;
    const QString suggestion = QStringLiteral(
        "http://dir.example/feedadd.php?T=NEWS&D=Daily&L=http%3A%2F%2Fnews.example%2Ffeed.xml");

    // Text typed while the reader waits is replaced by the user's address all the same.
    QTimer::singleShot(600, &reader->window,
                       [this] { Ui(reader->window).addressBox->setText(QStringLiteral("typed")); });
    QString addressAtBox;
    QString captionAtBox;
    QStringList callsAtBox;
    reader->tp.onMessageBox = [&] {
        addressAtBox = Ui(reader->window).addressBox->text();
        captionAtBox = Ui(reader->window).suggestButton->text();
        callsAtBox = reader->tp.fake()->calls;
    };
    answerSuggestionAfter(800);
    const Snapshot during = snapshotDuringWait(Ui(reader->window).suggestButton);

    QCOMPARE(during.address, suggestion);
    QCOMPARE(during.caption, QStringLiteral("sending..."));
    QVERIFY(!during.enabled);
    QVERIFY(during.goEnabled);
    QCOMPARE(during.saved, QByteArray("(none)"));

    QCOMPARE(reader->tp.messages, QStringList{"Wirelark|Thank you for your submission!"});
    QCOMPARE(addressAtBox, QStringLiteral("typed"));
    QCOMPARE(captionAtBox, QStringLiteral("sending..."));
    // The request went out and the directory's answer ended the exchange.
    const QStringList answered = connectCalls + QStringList{"SendData", "Close"};
    QCOMPARE(callsAtBox, answered);

    // Back to the user's feed, fetched anew; the button waits for the poll timer.
    const QStringList refetch = {"Close", "RemoteHost news.example", "RemotePort 80", "Connect"};
    QCOMPARE(reader->tp.fake()->calls, answered + refetch);
    QCOMPARE(Ui(reader->window).addressBox->text(), UserAddress);
    QCOMPARE(savedAddress(), QByteArray("http://news.example/feed.xml\r\n"));
    QCOMPARE(Ui(reader->window).suggestButton->text(), QStringLiteral("suggest current feed"));
    QVERIFY(!Ui(reader->window).suggestButton->isEnabled());
}

void TestDirectoryClient::suggestionAddress_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("suggestion");

    QTest::newRow("channel without description")
        << "News" << "" << "http://news.example/feed.xml"
        << "http://dir.example/feedadd.php?T=News&D=&L=http%3A%2F%2Fnews.example%2Ffeed.xml";
    QTest::newRow("delimiters and non-ASCII")
        << QString::fromUtf8("CAF\u00c9 & CR\u00c8ME = ?+% \xf0\x9d\x84\x9e")
        << "Tea & cake = 100% ?" << QStringLiteral("http://caf\u00e9.example/feed?a=1&b=x+y")
        << "http://dir.example/feedadd.php"
           "?T=CAF%C3%89%20%26%20CR%C3%88ME%20%3D%20%3F%2B%25%20%F0%9D%84%9E"
           "&D=Tea%20%26%20cake%20%3D%20100%25%20%3F"
           "&L=http%3A%2F%2Fcaf%C3%A9.example%2Ffeed%3Fa%3D1%26b%3Dx%2By";
}

void TestDirectoryClient::suggestionAddress()
{
    QFETCH(QString, title);
    QFETCH(QString, description);
    QFETCH(QString, address);
    QFETCH(QString, suggestion);

    reader->session.setChannel(title, description, address);
    Ui(reader->window).addressBox->setText(UserAddress);

    answerSuggestionAfter(500);
    QCOMPARE(snapshotDuringWait(Ui(reader->window).suggestButton).address, suggestion);
}

// With no feed read there is nothing to suggest: the user is told, nothing goes out.
void TestDirectoryClient::suggestionNeedsALoadedFeed()
{
    Ui(reader->window).addressBox->setText(UserAddress);
    Ui(reader->window).suggestButton->click();

    QCOMPARE(reader->tp.messages, QStringList{"Wirelark|Load a feed first"});
    QVERIFY(reader->tp.fake()->calls.isEmpty());
    QCOMPARE(Ui(reader->window).addressBox->text(), UserAddress);
    QCOMPARE(Ui(reader->window).suggestButton->text(), QStringLiteral("suggest current feed"));
    QVERIFY(Ui(reader->window).suggestButton->isEnabled());
}

void TestDirectoryClient::suggestButtonWaitsForTheNextTick()
{
    reader->session.setChannel(QStringLiteral("News"), QString(), UserAddress);
    Ui(reader->window).addressBox->setText(UserAddress);
    answerSuggestionAfter(100);
    Ui(reader->window).suggestButton->click();
    QVERIFY(!Ui(reader->window).suggestButton->isEnabled());

    reader->session.pollTick();
    QVERIFY(Ui(reader->window).suggestButton->isEnabled());
    QCOMPARE(Ui(reader->window).suggestButton->text(), QStringLiteral("suggest current feed"));
}

QTEST_MAIN(TestDirectoryClient)
#include "tst_directoryclient.moc"
