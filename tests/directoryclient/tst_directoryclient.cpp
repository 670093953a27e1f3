// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/directoryclient.h"
#include "testreader.h"
#include "window/mainwindow.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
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
    void suggestionTakesTheShownChannelsDescription();
    void suggestionNeedsALoadedFeed();
    void suggestButtonWaitsForTheNextTick();

private:
    // GO on address, answered with a channel of that title and description (none when null).
    void load(const QString &address, const QString &title, const QString &description);
    // The suggestion's request line, once its connection opened.
    QByteArray suggestionRequestLine();
    // The directory takes the suggestion.
    void answerSuggestion();
    static QByteArray savedAddress();

    std::unique_ptr<TestReader> reader;
};

const QString UserAddress = QStringLiteral("http://news.example/feed.xml");

void TestDirectoryClient::init()
{
    Settings settings;
    settings.directoryHost = QStringLiteral("dir.example");
    reader = std::make_unique<TestReader>(settings);
    QVERIFY(reader->workDirReady());
}

void TestDirectoryClient::cleanup()
{
    reader.reset();
    ResetCursor();
}

QByteArray TestDirectoryClient::savedAddress()
{
    QFile file(QStringLiteral("RADirizur.ini"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(none)");
}

void TestDirectoryClient::load(const QString &address, const QString &title,
                               const QString &description)
{
    QString document = QStringLiteral("<rss version=\"2.0\"><channel><title>") + title +
                       QStringLiteral("</title>");
    if (!description.isNull())
        document +=
            QStringLiteral("<description>") + description + QStringLiteral("</description>");
    document += QStringLiteral("<item><title>Story</title></item></channel></rss>");
    reader->fetch(address);
    reader->client().answer(Feeds::answer(document));
    QVERIFY(reader->finished());
    QCOMPARE(reader->session.channelAddress(), address);
}

QByteArray TestDirectoryClient::suggestionRequestLine()
{
    FakeClient &client = reader->client();
    if (client.remoteHost != u"dir.example")
        return "(no suggestion)";
    client.accept();
    const QByteArray request = client.sent.value(0);
    return request.left(request.indexOf("\r\n"));
}

void TestDirectoryClient::answerSuggestion()
{
    FakeClient &client = reader->client();
    QCOMPARE(client.remoteHost, QStringLiteral("dir.example"));
    if (client.sent.isEmpty())
        client.accept();
    client.receive(QByteArray("HTTP/1.0 200 OK\r\n\r\nadded"));
    client.peerClose();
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

// The directory is asked to make its list, and a second later the list is fetched as GO
// fetches; the reader stays usable meanwhile.
void TestDirectoryClient::loadDirectory()
{
    Ui(reader->window).addressBox->setText(UserAddress);

    Ui(reader->window).directoryButton->click();

    // The list request goes out on its own: no busy state, nothing saved, the box as it was.
    QCOMPARE(reader->tp.log.calls, QStringList{"connectToHost dir.example:80"});
    reader->client().accept();
    QVERIFY(reader->client().sent.value(0).startsWith("GET /feedlist.php HTTP/1.1\r\n"));
    QCOMPARE(Ui(reader->window).addressBox->text(), UserAddress);
    QCOMPARE(Ui(reader->window).directoryButton->text(), QStringLiteral("please wait"));
    QVERIFY(!Ui(reader->window).directoryButton->isEnabled());
    QVERIFY(reader->finished());
    QCOMPARE(savedAddress(), QByteArray("(none)"));
    reader->client().receive(QByteArray("HTTP/1.0 200 OK\r\n\r\nlist requested"));
    reader->client().peerClose();
    QCOMPARE(Ui(reader->window).addressBox->text(), UserAddress);
    QVERIFY(!Ui(reader->window).directoryButton->isEnabled());

    // Then the list itself through the ordinary fetch.
    QTRY_COMPARE_WITH_TIMEOUT(reader->tp.clients.size(), 2, 5000);
    QCOMPARE(reader->tp.log.calls, (QStringList{"connectToHost dir.example:80", "write", "abort",
                                                "connectToHost dir.example:80"}));
    reader->client().accept();
    QVERIFY(reader->client().sent.value(0).startsWith("GET /feedlist.xml HTTP/1.1\r\n"));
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

    const QStringList connect = {"connectToHost dir.example:80"};
    QTest::newRow("client idle") << false << connect;
    // A poll under way is ended: its answer would come back to a reader gone elsewhere.
    QTest::newRow("poll under way") << true << QStringList{"abort"} + connect;
}

void TestDirectoryClient::suggestFeed()
{
    QFETCH(bool, busy);
    QFETCH(QStringList, connectCalls);

    load(UserAddress, QStringLiteral("NEWS"), QStringLiteral("Daily"));
    if (busy) {
        for (int tick = 0; tick < 5; ++tick)
            reader->session.pollTick();
        QVERIFY(reader->client().open);
    }
    const QByteArray saved = savedAddress();
    // Every text the address box shows from here on.
    QStringList boxTexts;
    QObject watching; // ends the watch before the list goes
    connect(Ui(reader->window).addressBox, &QLineEdit::textChanged, &watching,
            [&boxTexts](const QString &text) { boxTexts << text; });
    QString addressAtBox;
    QString captionAtBox;
    QStringList callsAtBox;
    reader->tp.onMessageBox = [&] {
        addressAtBox = Ui(reader->window).addressBox->text();
        captionAtBox = Ui(reader->window).suggestButton->text();
        callsAtBox = reader->tp.log.calls;
    };
    reader->tp.log.calls.clear();

    Ui(reader->window).suggestButton->click();

    QCOMPARE(reader->tp.log.calls, connectCalls);
    QCOMPARE(suggestionRequestLine(),
             QByteArray("GET /feedadd.php?T=NEWS&D=Daily&L=http%3A%2F%2Fnews.example%2Ffeed.xml"
                        " HTTP/1.1"));
    QCOMPARE(Ui(reader->window).addressBox->text(), UserAddress);
    QCOMPARE(Ui(reader->window).suggestButton->text(), QStringLiteral("sending..."));
    QVERIFY(!Ui(reader->window).suggestButton->isEnabled());
    QVERIFY(Ui(reader->window).goButton->isEnabled());
    QCOMPARE(savedAddress(), saved);
    QVERIFY(reader->tp.messages.isEmpty());

    // Text typed while the reader waits is replaced by the user's address all the same.
    Ui(reader->window).addressBox->setText(QStringLiteral("typed"));
    answerSuggestion();

    QTRY_COMPARE_WITH_TIMEOUT(reader->tp.messages,
                              QStringList{"Wirelark|Thank you for your submission!"}, 5000);
    QCOMPARE(addressAtBox, QStringLiteral("typed"));
    QCOMPARE(captionAtBox, QStringLiteral("sending..."));
    // The request went out and the directory's answer ended the exchange.
    const QStringList answered = connectCalls + QStringList{"write", "abort"};
    QCOMPARE(callsAtBox, answered);

    // Back to the user's feed, fetched anew; the button waits for the poll timer.
    QCOMPARE(reader->tp.log.calls, answered + QStringList{"connectToHost news.example:80"});
    QCOMPARE(Ui(reader->window).addressBox->text(), UserAddress);
    QCOMPARE(savedAddress(), saved);
    QCOMPARE(Ui(reader->window).suggestButton->text(), QStringLiteral("suggest current feed"));
    QVERIFY(!Ui(reader->window).suggestButton->isEnabled());
    // The suggestion's own address never shows in the box.
    QCOMPARE(boxTexts, (QStringList{"typed", UserAddress}));
}

void TestDirectoryClient::suggestionAddress_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("description"); // null: the channel has none
    QTest::addColumn<QString>("address");
    QTest::addColumn<QByteArray>("target");

    QTest::newRow("channel without description")
        << "News" << QString() << "http://news.example/feed.xml"
        << QByteArray("/feedadd.php?T=News&D=&L=http%3A%2F%2Fnews.example%2Ffeed.xml");
    QTest::newRow("delimiters and non-ASCII")
        << QString::fromUtf8("CAF\u00c9 & CR\u00c8ME = ?+% \xf0\x9d\x84\x9e")
        << "Tea & cake = 100% ?" << QStringLiteral("http://caf\u00e9.example/feed?a=1&b=x+y")
        << QByteArray("/feedadd.php"
                      "?T=CAF%C3%89%20%26%20CR%C3%88ME%20%3D%20%3F%2B%25%20%F0%9D%84%9E"
                      "&D=Tea%20%26%20cake%20%3D%20100%25%20%3F"
                      "&L=http%3A%2F%2Fcaf%C3%A9.example%2Ffeed%3Fa%3D1%26b%3Dx%2By");
}

// The suggestion names the channel as the feed wrote it and the address it was fetched from.
void TestDirectoryClient::suggestionAddress()
{
    QFETCH(QString, title);
    QFETCH(QString, description);
    QFETCH(QString, address);
    QFETCH(QByteArray, target);

    load(address, title, description);
    Ui(reader->window).suggestButton->click();

    QCOMPARE(suggestionRequestLine(), "GET " + target + " HTTP/1.1");
}

// A channel without a description is suggested with an empty one, not with the description
// of the channel read before it.
void TestDirectoryClient::suggestionTakesTheShownChannelsDescription()
{
    load(QStringLiteral("http://old.example/feed.xml"), QStringLiteral("Old"),
         QStringLiteral("Earlier"));
    load(UserAddress, QStringLiteral("News"), QString());
    QCOMPARE(reader->session.channelDescription(), QString());

    Ui(reader->window).suggestButton->click();

    QCOMPARE(suggestionRequestLine(),
             QByteArray("GET /feedadd.php?T=News&D=&L=http%3A%2F%2Fnews.example%2Ffeed.xml"
                        " HTTP/1.1"));
}

// With no feed read there is nothing to suggest: the user is told, nothing goes out.
void TestDirectoryClient::suggestionNeedsALoadedFeed()
{
    Ui(reader->window).addressBox->setText(UserAddress);
    Ui(reader->window).suggestButton->click();

    QCOMPARE(reader->tp.messages, QStringList{"Wirelark|Load a feed first"});
    QVERIFY(reader->tp.log.calls.isEmpty());
    QCOMPARE(Ui(reader->window).addressBox->text(), UserAddress);
    QCOMPARE(Ui(reader->window).suggestButton->text(), QStringLiteral("suggest current feed"));
    QVERIFY(Ui(reader->window).suggestButton->isEnabled());
}

void TestDirectoryClient::suggestButtonWaitsForTheNextTick()
{
    load(UserAddress, QStringLiteral("News"), QString());
    Ui(reader->window).suggestButton->click();
    answerSuggestion();
    QTRY_COMPARE_WITH_TIMEOUT(reader->tp.messages.size(), 1, 5000);
    QVERIFY(!Ui(reader->window).suggestButton->isEnabled());

    reader->session.pollTick();
    QVERIFY(Ui(reader->window).suggestButton->isEnabled());
    QCOMPARE(Ui(reader->window).suggestButton->text(), QStringLiteral("suggest current feed"));
}

QTEST_MAIN(TestDirectoryClient)
#include "tst_directoryclient.moc"
