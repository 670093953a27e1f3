// SPDX-License-Identifier: GPL-3.0-or-later
// What the window shows of a parse: the list, the channel's title and link, the description
// box, the icon and the alert.
#include "controls.h"
#include "feeds.h"
#include "rssbuilders.h"
#include "session/readersession.h"
#include "testreader.h"
#include "window/descriptionview.h"
#include "window/listbox.h"
#include "window/mainwindow.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

namespace {

const QString Changed = QStringLiteral("\u00BB\u00BB");
const QString CrLf = QStringLiteral("\r\n");

// Titles written as "-" stand for an item without a title (or a header without one); the
// list shows such an item by its description, "text".
QString rssOfTitles(const QStringList &titles)
{
    QString items;
    for (const QString &title : titles.mid(1))
        items += item(title == u'-' ? QString() : title, QStringLiteral("text"),
                      QStringLiteral("http://example.org/") + title);
    return rss(titles.first() == u'-' ? QString() : titles.first(), items);
}

// Starts a fetch and, once its request is out (which clears the box), puts text in the
// description box for the answer's parse to keep or replace.
void requestWithTextShown(TestReader &r, const QString &text)
{
    r.fetch(QStringLiteral("http://news.example/feed.xml"));
    r.client().accept();
    Ui(r.window).descriptionBox->setPlainText(text);
}

// The rest of the exchange requestWithTextShown began: the answer, then the close.
void answer(TestReader &r, const QString &document)
{
    r.client().receive(Feeds::answer(document));
    r.client().peerClose();
}

} // namespace

class TestFeedDisplay : public QObject
{
    Q_OBJECT

private slots:
    void answerThatIsNoFeed_data();
    void answerThatIsNoFeed();
    void channelWithoutItems();
    void firstFetchFillsTablesAndWindow();
    void marksAcrossParses_data();
    void marksAcrossParses();
    void sixHundredItems_data();
    void sixHundredItems();
    void closingItemTagsAndDescription_data();
    void closingItemTagsAndDescription();
    void itemsAreReadWhereverTheyEnd_data();
    void itemsAreReadWhereverTheyEnd();
    void rdfWithItemsElementAndImage();
    void titleTagsWithAttributes();
    void titlesOfMegabytesAreCut();
    void sharpSAndCharactersOutsideTheBasicPlane();
    void fetchClearsWhatTheLastOneShowed();
};

void TestFeedDisplay::answerThatIsNoFeed_data()
{
    QTest::addColumn<QStringList>("pieces");
    QTest::addColumn<bool>("suggestEnabled");
    QTest::addColumn<QString>("shown");

    // A web page says that it is no feed, then shows its words, not its markup.
    const QString notFeed = QStringLiteral("This page is not a feed");
    const QStringList page{
        QStringLiteral("<!DOCTYPE html><html><head><style>p { color: red }</style></head>"),
        QStringLiteral("<body><h1>Welcome</h1><p>Fresh &amp; <b>new</b></p></body></html>")};
    const QString pageText = notFeed + QStringLiteral("\n\nWelcome\nFresh & new");
    QTest::newRow("empty answer, suggest enabled") << QStringList() << true << notFeed;
    QTest::newRow("empty answer, suggest disabled") << QStringList() << false << notFeed;
    QTest::newRow("web page, suggest enabled") << page << true << pageText;
    QTest::newRow("web page, suggest disabled") << page << false << pageText;
    // A feed's tags that yield no channel title and no item say nothing a reader can show.
    QTest::newRow("feed tags in a page's script")
        << QStringList{QStringLiteral("<html><head><script>var start = \"<rss><channel>\";"
                                      "</script></head><body><p>Hello there</p></body></html>")}
        << true << notFeed + QStringLiteral("\n\nHello there");
    QTest::newRow("feed without a channel")
        << QStringList{QStringLiteral("<rss version=\"2.0\"><title>No channel</title>"),
                       item(QStringLiteral("three"), QStringLiteral("The third")) + "</rss>"}
        << true << notFeed + QStringLiteral("\n\nThe third");
    QTest::newRow("channel without title or items")
        << QStringList{QStringLiteral("<rss version=\"2.0\"><channel>"
                                      "<link>http://quiet.example/</link></channel></rss>")}
        << false << notFeed + QStringLiteral("\n\nhttp://quiet.example/");
    // A long page shows its start and says how much is left out, so its layout stays quick.
    const QString lead = notFeed + QStringLiteral("\n\n");
    QTest::newRow("long answer") << QStringList{QString(60000, u'a'), QString(60000, u'b')} << true
                                 << lead + QString(4096, u'a');
}

void TestFeedDisplay::answerThatIsNoFeed()
{
    QFETCH(QStringList, pieces);
    QFETCH(bool, suggestEnabled);
    QFETCH(QString, shown);

    TestReader r;
    r.hideResults();
    r.parse({rssOfTitles({"Channel", "one", "two"})});
    r.window.setWindowIcon(AlertIcon());
    Ui(r.window).titleLabel->hide();
    Ui(r.window).descriptionBox->hide();
    Ui(r.window).suggestButton->setEnabled(suggestEnabled);

    r.parse(pieces);

    QCOMPARE(Ui(r.window).itemList->count(), 0);
    QCOMPARE(Ui(r.window).titleLabel->text(), QStringLiteral("..."));
    // Long runs carry zero-width spaces where a line may break; they are no text.
    const QString box = Ui(r.window).descriptionBox->toPlainText().remove(QChar(0x200B));
    const QString rest = QStringLiteral("\n\n[The rest of this page, ");
    if (box.contains(rest)) {
        QVERIFY2(box.startsWith(shown), qPrintable(box.left(200)));
        QVERIFY(box.endsWith(QStringLiteral(" KB, is not shown.]")));
        QVERIFY(box.size() < 40000);
    } else {
        QCOMPARE(box, shown);
    }
    QCOMPARE(Ui(r.window).titleLabel->isHidden(), !suggestEnabled);
    QCOMPARE(Ui(r.window).descriptionBox->isHidden(), !suggestEnabled);
    QVERIFY(Ui(r.window).visitButton->isHidden());
    // The icon, the items, the channel and the marks stay as the last feed left them.
    QVERIFY(r.showsIcon(AlertIcon()));
    QCOMPARE(r.session.items().value(0).title, QStringLiteral("one"));
    QCOMPARE(r.session.channelLink(), QStringLiteral("http://example.org/"));
    QCOMPARE(r.session.kept().seenKeys.value(1), QStringLiteral("http://example.org/two"));
    QCOMPARE(r.session.kept().seenTitles.value(1), QStringLiteral("two"));
    QCOMPARE(r.session.kept().channelTitle, QStringLiteral("CHANNEL"));
    QVERIFY(r.session.kept().channelChanged);
}

// A titled channel without items is an empty feed, not a page: the window shows nothing of it.
void TestFeedDisplay::channelWithoutItems()
{
    TestReader r;
    r.hideResults();
    r.parse(QStringLiteral("<rss version=\"2.0\"><channel><title>Earlier</title>"
                           "<link>http://earlier.example/</link>") +
            item(QStringLiteral("one")) + QStringLiteral("</channel></rss>"));
    r.window.setWindowIcon(AlertIcon());
    r.fetch(QStringLiteral("http://quiet.example/feed.xml"));
    r.client().accept();
    Ui(r.window).descriptionBox->setPlainText(QStringLiteral("shown before"));

    r.client().receive(Feeds::answer(rss(QStringLiteral("Quiet"), QString())));
    r.client().peerClose();

    QCOMPARE(Ui(r.window).itemList->count(), 0);
    QCOMPARE(Ui(r.window).titleLabel->text(), QString());
    QVERIFY(Ui(r.window).titleLabel->isHidden());
    QVERIFY(Ui(r.window).visitButton->isHidden());
    QVERIFY(Ui(r.window).itemList->isHidden());
    QVERIFY(Ui(r.window).descriptionBox->isHidden());
    QCOMPARE(Ui(r.window).descriptionBox->toPlainText(), QString());
    QCOMPARE(r.session.channelLink(), QStringLiteral("http://earlier.example/"));
    QVERIFY(r.showsIcon(NormalIcon()));
    // The header is not read without an item after it.
    QCOMPARE(r.session.kept().channelTitle, QStringLiteral("EARLIER"));
    QCOMPARE(r.entries().size(), 0);
}

void TestFeedDisplay::firstFetchFillsTablesAndWindow()
{
    TestReader r;
    r.hideResults();
    r.fetch(QStringLiteral("http://example.org/feed.xml"));
    const QByteArray answer = Feeds::answer(
        rss(QStringLiteral("The &lt;Daily&gt; News"),
            item(QStringLiteral("First"), QStringLiteral("About &quot;one&quot;"),
                 QStringLiteral("http://example.org/1")) +
                item(QStringLiteral("Second"), QStringLiteral("No link here")) +
                item(QStringLiteral("Third"), QString(), QStringLiteral("http://example.org/3"))));
    // Tags split across reads join up again, and so does the head's empty line.
    const qsizetype cut1 = answer.indexOf("\r\n\r\n") + 3;
    const qsizetype cut2 = answer.indexOf("<title>First") + 3;
    const qsizetype cut3 = answer.indexOf("</item>") + 4;
    r.client().accept();
    r.client().receive(answer.left(cut1));
    r.client().receive(answer.mid(cut1, cut2 - cut1));
    r.client().receive(answer.mid(cut2, cut3 - cut2));
    r.client().receive(answer.mid(cut3));
    r.client().peerClose();

    QCOMPARE(r.entries(), QStringList({"...First", "...Second", "...Third"}));
    QCOMPARE(Ui(r.window).titleLabel->text(), QStringLiteral("THE <DAILY> NEWS") + CrLf);
    QCOMPARE(r.session.channelLink(), QStringLiteral("http://example.org/"));
    QVERIFY(!Ui(r.window).titleLabel->isHidden());
    QVERIFY(!Ui(r.window).visitButton->isHidden());
    QVERIFY(!Ui(r.window).itemList->isHidden());
    QVERIFY(!Ui(r.window).descriptionBox->isHidden());
    QVERIFY(r.showsIcon(NormalIcon()));
    QVERIFY(PollTimer(r.session)->isActive());
    QCOMPARE(r.tp.beeps, 0);

    QCOMPARE(r.session.kept().channelTitle, QStringLiteral("THE <DAILY> NEWS"));
    QCOMPARE(r.session.channelDescription(), QStringLiteral("All the news"));
    QCOMPARE(r.session.channelAddress(), QStringLiteral("http://example.org/feed.xml"));
    QVERIFY(r.session.kept().channelChanged);
    QCOMPARE(r.entries().size(), 3);
    QCOMPARE(r.session.items().value(0).title, QStringLiteral("First"));
    QCOMPARE(r.session.items().value(0).description(),
             QStringLiteral("About \"one\"") + CrLf + CrLf + "http://example.org/1");
    QCOMPARE(r.session.items().value(0).link, QStringLiteral("http://example.org/1"));
    QCOMPARE(r.session.items().value(1).description(),
             QStringLiteral("No link here") + CrLf + "( no link )");
    QCOMPARE(r.session.items().value(1).link, QString());
    QCOMPARE(r.session.items().value(2).description(), CrLf + CrLf + "http://example.org/3");
    QCOMPARE(r.session.items().value(3).title, QString());
    QCOMPARE(r.session.kept().seenKeys.value(2), QStringLiteral("http://example.org/3"));
    QCOMPARE(r.session.kept().seenTitles.value(2), QStringLiteral("Third"));
}

void TestFeedDisplay::marksAcrossParses_data()
{
    // Each parse: the host it is fetched from, the channel title, then the item titles; "-" is
    // a missing title.
    QTest::addColumn<QList<QStringList>>("parses");
    QTest::addColumn<QStringList>("entries"); // of the last parse
    QTest::addColumn<bool>("alert");
    QTest::addColumn<bool>("polling");
    QTest::addColumn<int>("beeps");

    QTest::newRow("same channel, same titles")
        << QList<QStringList>{{"a", "A", "x", "y", "z"}, {"a", "A", "x", "y", "z"}}
        << QStringList{"...x", "...y", "...z"} << false << true << 0;
    QTest::newRow("one title changed")
        << QList<QStringList>{{"a", "A", "x", "y", "z"}, {"a", "A", "x", "Y", "z"}}
        << QStringList{"...x", Changed + "Y", "...z"} << true << false << 1;
    QTest::newRow("new item at the top")
        << QList<QStringList>{{"a", "A", "x", "y"}, {"a", "A", "n", "x", "y"}}
        << QStringList{Changed + "n", "...x", "...y"} << true << false << 1;
    QTest::newRow("channel title differing only in case")
        << QList<QStringList>{{"a", "Chan", "x"}, {"a", "CHAN", "y"}} << QStringList{Changed + "y"}
        << true << false << 1;
    // A channel is known by the address it comes from, not by its title.
    QTest::newRow("retitled channel at the same address")
        << QList<QStringList>{{"a", "A", "x"}, {"a", "B", "y"}} << QStringList{Changed + "y"}
        << true << false << 1;
    QTest::newRow("same title at another address")
        << QList<QStringList>{{"a", "A", "x"}, {"b", "A", "y"}} << QStringList{"...y"} << false
        << true << 0;
    QTest::newRow("other channel") << QList<QStringList>{{"a", "A", "x"}, {"b", "B", "y"}}
                                   << QStringList{"...y"} << false << true << 0;
    QTest::newRow("other channel becomes the base")
        << QList<QStringList>{{"a", "A", "x"}, {"b", "B", "y"}, {"b", "B", "z"}}
        << QStringList{Changed + "z"} << true << false << 1;
    QTest::newRow("an item back after a fetch without it is new again")
        << QList<QStringList>{{"a", "A", "x", "y", "z"}, {"a", "A", "x"}, {"a", "A", "x", "y", "q"}}
        << QStringList{"...x", Changed + "y", Changed + "q"} << true << false << 1;
    QTest::newRow("an item added at the end")
        << QList<QStringList>{{"a", "A", "x"}, {"a", "A", "x", "y"}}
        << QStringList{"...x", Changed + "y"} << true << false << 1;
    QTest::newRow("header without title keeps the channel changed")
        << QList<QStringList>{{"a", "A", "x"}, {"b", "B", "y"}, {"b", "-", "z"}}
        << QStringList{"...z"} << false << true << 0;
    QTest::newRow("header without title keeps the channel the same")
        << QList<QStringList>{{"a", "A", "x"}, {"a", "A", "x"}, {"a", "-", "z"}}
        << QStringList{Changed + "z"} << true << false << 1;
    QTest::newRow("untitled items are listed and do not shift the comparison")
        << QList<QStringList>{{"a", "A", "x", "-", "y"}, {"a", "A", "-", "x", "y"}}
        << QStringList{"...text", "...x", "...y"} << false << true << 0;
    QTest::newRow("calm parse after an alert leaves polling stopped")
        << QList<QStringList>{{"a", "A", "x"}, {"a", "A", "y"}, {"a", "A", "y"}}
        << QStringList{"...y"} << false << false << 1;
}

void TestFeedDisplay::marksAcrossParses()
{
    QFETCH(QList<QStringList>, parses);
    QFETCH(QStringList, entries);
    QFETCH(bool, alert);
    QFETCH(bool, polling);
    QFETCH(int, beeps);

    TestReader r;
    r.hideResults();
    for (const QStringList &parse : parses) {
        r.fetch(QStringLiteral("http://%1.example/feed.xml").arg(parse.first()));
        r.parse(rssOfTitles(parse.mid(1)));
    }

    QCOMPARE(r.entries(), entries);
    QCOMPARE(r.showsIcon(AlertIcon()), alert);
    QCOMPARE(r.showsIcon(NormalIcon()), !alert);
    QCOMPARE(PollTimer(r.session)->isActive(), polling);
    QCOMPARE(r.tp.beeps, beeps);
}

void TestFeedDisplay::sixHundredItems_data()
{
    QTest::addColumn<int>("itemLength");
    QTest::addColumn<int>("entries");
    QTest::addColumn<QString>("text4");

    // The loop stops after 500 passes, however long the items are, and the box says how
    // many were left out.
    const QString leftOut = QStringLiteral("This feed has 600 items: the first 500 are listed.");
    QTest::newRow("150 characters each") << 150 << 500 << leftOut;
    QTest::newRow("400 characters each") << 400 << 500 << leftOut;
    QTest::newRow("6000 characters each") << 6000 << 500 << leftOut;
}

void TestFeedDisplay::sixHundredItems()
{
    QFETCH(int, itemLength);
    QFETCH(int, entries);
    QFETCH(QString, text4);

    const auto story = [itemLength](int i) {
        const QString title = QStringLiteral("Story %1").arg(i, 3, 10, QLatin1Char('0'));
        const QString link =
            QStringLiteral("http://example.org/%1").arg(i, 3, 10, QLatin1Char('0'));
        const qsizetype room = itemLength - item(title, QString(""), link).size();
        return item(title, QString(room, u'w'), link);
    };
    QString items;
    for (int i = 1; i <= 600; ++i)
        items += story(i);
    QCOMPARE(items.size(), 600 * itemLength);

    TestReader r;
    r.hideResults();
    requestWithTextShown(r, QStringLiteral("shown before"));
    answer(r, rss(QStringLiteral("Busy"), items));

    const QStringList texts = r.entries();
    QCOMPARE(texts.size(), entries);
    QCOMPARE(texts.last(), QStringLiteral("...Story %1").arg(entries, 3, 10, QLatin1Char('0')));
    QCOMPARE(r.entries().size(), entries);
    QCOMPARE(r.session.items().value(entries - 1).link,
             QStringLiteral("http://example.org/%1").arg(entries, 3, 10, QLatin1Char('0')));
    QCOMPARE(r.session.items().value(entries).title, QString());
    QCOMPARE(r.session.kept().seenKeys.size(), entries);
    QCOMPARE(Ui(r.window).descriptionBox->toPlainText().remove(QChar(0x200B)), text4);
}

void TestFeedDisplay::closingItemTagsAndDescription_data()
{
    QTest::addColumn<int>("items");
    QTest::addColumn<QString>("text4");

    // The first pass that finds no closing tag shows the words of what it searched, and every
    // later pass replaces that with nothing; only a 500th pass that finds none leaves text
    // behind. Closing tags have no words to show.
    QTest::newRow("498") << 498 << QString();
    QTest::newRow("499") << 499 << QString();
    QTest::newRow("500") << 500 << QStringLiteral("shown before");
}

void TestFeedDisplay::closingItemTagsAndDescription()
{
    QFETCH(int, items);
    QFETCH(QString, text4);

    TestReader r;
    r.hideResults();
    requestWithTextShown(r, QStringLiteral("shown before"));
    answer(r, rss(QStringLiteral("Tags"), item(QStringLiteral("t")).repeated(items)));

    QCOMPARE(Ui(r.window).itemList->count(), items);
    QCOMPARE(Ui(r.window).descriptionBox->toPlainText().remove(QChar(0x200B)), text4);
}

void TestFeedDisplay::itemsAreReadWhereverTheyEnd_data()
{
    QTest::addColumn<QString>("document");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("text4");

    const QString title = QStringLiteral("<title>T</title>");
    const QString a = item(QStringLiteral("a")), b = item(QStringLiteral("b")),
                  c = item(QStringLiteral("c"));
    const auto channel = [&](qsizetype filler, const QString &items) {
        return "<rss><channel>" + title + QString(filler, u'x') + items + "</channel></rss>";
    };
    QTest::newRow("first item far behind the channel tag")
        << channel(150000, a) << QStringList{"...a"} << QString();
    QTest::newRow("items far apart")
        << channel(0, a + QString(120000, u'y') + b + QString(9000, u'y') + c)
        << QStringList{"...a", "...b", "...c"} << QString();
    QTest::newRow("an item far longer than the old windows")
        << channel(0, a + "<item><title>long</title><description>" + QString(200000, u'd') +
                          "</description></item>" + c)
        << QStringList{"...a", "...long", "...c"} << QString();
    // With 499 items the box shows at most 5000 characters after the last one.
    QTest::newRow("499 items, long text after them")
        << channel(0, a.repeated(499) + QString(7000, u'z'))
        << QStringList(499, QStringLiteral("...a")) << QString(5000, u'z');
}

void TestFeedDisplay::itemsAreReadWhereverTheyEnd()
{
    QFETCH(QString, document);
    QFETCH(QStringList, entries);
    QFETCH(QString, text4);

    TestReader r;
    r.hideResults();
    r.parse({document});
    QCOMPARE(r.entries(), entries);
    QCOMPARE(Ui(r.window).descriptionBox->toPlainText().remove(QChar(0x200B)), text4);
}

void TestFeedDisplay::rdfWithItemsElementAndImage()
{
    TestReader r;
    r.hideResults();
    const QString rdf = QStringLiteral(
        "<?xml version=\"1.0\"?><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\""
        " xmlns=\"http://purl.org/rss/1.0/\"><channel rdf:about=\"http://example.org/\">"
        "<title>Old School</title><link>http://example.org/</link>"
        "<description>RDF news</description><items><rdf:Seq>"
        "<rdf:li resource=\"http://example.org/1\"/><rdf:li resource=\"http://example.org/2\"/>"
        "</rdf:Seq></items></channel><image rdf:about=\"http://example.org/logo.png\">"
        "<title>Logo</title><url>http://example.org/logo.png</url>"
        "<link>http://example.org/home</link></image>"
        "<item rdf:about=\"http://example.org/1\"><title>One</title>"
        "<link>http://example.org/1</link><description>First story</description></item>"
        "<item rdf:about=\"http://example.org/2\"><title>Two</title>"
        "<link>http://example.org/2</link><description>Second story</description></item>"
        "</rdf:RDF>");
    r.parse({rdf});

    QCOMPARE(Ui(r.window).titleLabel->text(), QStringLiteral("OLD SCHOOL") + CrLf);
    QCOMPARE(r.session.channelDescription(), QStringLiteral("RDF news"));
    // Neither the items list nor the image opens an item.
    QCOMPARE(r.entries(), QStringList({"...One", "...Two"}));
    QCOMPARE(r.session.channelLink(), QStringLiteral("http://example.org/"));
    QCOMPARE(r.session.items().value(0).link, QStringLiteral("http://example.org/1"));
    QCOMPARE(r.session.items().value(0).description(),
             QStringLiteral("First story") + CrLf + CrLf + "http://example.org/1");
    QCOMPARE(r.session.items().value(1).link, QStringLiteral("http://example.org/2"));
}

void TestFeedDisplay::titleTagsWithAttributes()
{
    TestReader r;
    r.hideResults();
    r.parse({QStringLiteral("<rss><channel><title type=\"text\">Chan</title>") +
             item(QStringLiteral("Plain")) + "<item><title type=\"html\">Rich</title></item>" +
             "</channel></rss>"});

    QCOMPARE(Ui(r.window).titleLabel->text(), QStringLiteral("CHAN") + CrLf);
    QCOMPARE(r.entries(), QStringList({"...Plain", "...Rich"}));
}

// A title of megabytes shows its first 1000 characters and a mark that it goes on, in the
// list and as the channel's caption.
void TestFeedDisplay::titlesOfMegabytesAreCut()
{
    TestReader r;
    r.hideResults();
    // Under 8 MB in all, which the reader parses at once.
    r.parse({rss(QStringLiteral("Chan") + QString(1 << 20, u'c'),
                 item(QString(5 << 20, u'T')) + item(QStringLiteral("short")))});

    const QString more = QStringLiteral("\u2026");
    QCOMPARE(r.entries(), QStringList({"..." + QString(1000, u'T') + more, "...short"}));
    QCOMPARE(Ui(r.window).titleLabel->text(),
             QStringLiteral("CHAN") + QString(996, u'C') + more + CrLf);
}

void TestFeedDisplay::sharpSAndCharactersOutsideTheBasicPlane()
{
    TestReader r;
    r.hideResults();
    const QString document = QString::fromUtf8("ß😀𐐨<rss><channel><title>Straße 😀</title>"
                                               "<description>Grüße 𐐨</description>") +
                             item(QString::fromUtf8("ßß 😀"), QString::fromUtf8("😀😀 ß"),
                                  QStringLiteral("http://example.org/x")) +
                             QString::fromUtf8("𐐨ß") +
                             item(QString::fromUtf8("𐐨 two"), {}, QStringLiteral("l")) +
                             "</channel></rss>";
    r.parse({document});

    QCOMPARE(Ui(r.window).titleLabel->text(), QString::fromUtf8("STRAßE 😀") + CrLf);
    QCOMPARE(r.session.channelDescription(), QString::fromUtf8("Grüße 𐐨"));
    QCOMPARE(r.entries(),
             QStringList({QString::fromUtf8("...ßß 😀"), QString::fromUtf8("...𐐨 two")}));
    QCOMPARE(r.session.items().value(0).description(),
             QString::fromUtf8("😀😀 ß") + CrLf + CrLf + "http://example.org/x");
    QCOMPARE(r.session.items().value(1).link, QStringLiteral("l"));
}

// A fetch starts from an empty window: a feed too long to say anything after its items
// cannot leave the last item's description behind.
void TestFeedDisplay::fetchClearsWhatTheLastOneShowed()
{
    TestReader r;
    r.hideResults();
    r.parse({rssOfTitles({"Channel", "one", "two"})});
    r.session.showItem(0);
    QVERIFY(!Ui(r.window).descriptionBox->toPlainText().isEmpty());

    // The list and the box are cleared once the request has gone out.
    r.fetch(QStringLiteral("http://news.example/feed.xml"));
    r.client().accept();
    QCOMPARE(Ui(r.window).itemList->count(), 0);
    QCOMPARE(Ui(r.window).descriptionBox->toPlainText(), QString());

    QString items;
    for (int i = 1; i <= 600; ++i)
        items += item(QStringLiteral("Story %1").arg(i));
    answer(r, rss(QStringLiteral("Busy"), items));
    QCOMPARE(Ui(r.window).itemList->count(), 500);
    // Only the note of what the list leaves out.
    QCOMPARE(Ui(r.window).descriptionBox->toPlainText(),
             QStringLiteral("This feed has 600 items: the first 500 are listed."));
}

QTEST_MAIN(TestFeedDisplay)
#include "tst_feeddisplay.moc"
