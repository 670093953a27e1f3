#include "controls.h"
#include "core/readerstate.h"
#include "core/settings.h"
#include "core/textops.h"
#include "feeds.h"
#include "parsing/feedparser.h"
#include "parsing/getbetween.h"
#include "testplatform.h"
#include "window/form1.h"
#include "window/listbox.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTimer>
#include <QtTest>

namespace {

const QString Changed = QStringLiteral("\u00BB\u00BB");
const QString CrLf = QStringLiteral("\r\n");

// One item element; a null part is left out altogether.
QString item(const QString &title, const QString &description = {}, const QString &link = {})
{
    QString text = QStringLiteral("<item>");
    if (!title.isNull())
        text += "<title>" + title + "</title>";
    if (!description.isNull())
        text += "<description>" + description + "</description>";
    if (!link.isNull())
        text += "<link>" + link + "</link>";
    return text + "</item>";
}

// A feed as the capture leaves it: one line, no line breaks.
QString rss(const QString &channelTitle, const QString &items)
{
    QString header;
    if (!channelTitle.isNull())
        header = "<title>" + channelTitle + "</title>";
    return "HTTP/1.0 200 OK<?xml version=\"1.0\"?><rss version=\"2.0\"><channel>" + header +
           "<link>http://example.org/</link><description>All the news</description>" + items +
           "</channel></rss>";
}

// Titles written as "-" stand for an item without a title (or a header without one).
QString rssOfTitles(const QStringList &titles)
{
    QString items;
    for (const QString &title : titles.mid(1))
        items += item(title == u'-' ? QString() : title, QStringLiteral("text"),
                      QStringLiteral("http://example.org/") + title);
    return rss(titles.first() == u'-' ? QString() : titles.first(), items);
}

// A reader window as the load handler leaves it: the four result controls hidden.
struct Reader
{
    TestPlatform tp;
    ReaderState state;
    Form1 form{state, Settings{}, tp.platform()};

    Reader()
    {
        Ui(form).Label1->hide();
        Ui(form).Command2->hide();
        Ui(form).List1->hide();
        Ui(form).Text4->hide();
    }

    void parse(const QStringList &pieces) { Feeds::parse(form, state, pieces); }
    QStringList entries() const { return Entries(form); }

    bool alertIcon() const { return ShowsIcon(form, AlertIcon()); }
    bool normalIcon() const { return ShowsIcon(form, NormalIcon()); }
};

// The reading step by step, with the upper-cased copies and GetBetween calls of the design
// and each item's own 5000 characters; ParseFeed must come to the same result by its own
// faster means.
FeedParse literalParse(QString buffer, ReaderState &state, const QString &address,
                       bool showOtherText)
{
    const auto found = [](const QString &text, const char *pattern) {
        return FindText(UpperText(text), QLatin1String(pattern));
    };
    const auto between = [](const QString &text, const char *tag) {
        return GetBetween(text, "<" + QLatin1String(tag) + ">", "</" + QLatin1String(tag) + ">");
    };

    FeedParse r;
    state.NewItemsFound = false;
    if (!found(buffer, "<RSS") && !found(buffer, "<RDF")) {
        r.label1Caption = QStringLiteral("...");
        r.text4 = buffer.left(100000); // the box lays its text out as one line
        r.showLabel1 = r.showText4 = showOtherText;
        return r;
    }
    const qsizetype pos = found(buffer, "<CHANNEL");
    if (!pos)
        return r;
    buffer = MidText(buffer, pos + 9, 100000);
    const qsizetype ipos = found(buffer, "<ITEM");
    if (ipos) {
        const QString header = MidText(buffer, 1, ipos - 1);
        if (found(header, "</TITLE>")) {
            const QString title = between(header, "title");
            r.showLabel1 = true;
            r.label1Caption = UpperText(title) + CrLf;
            state.ChannelChanged = true;
            if (UpperText(title) == state.ChannelTitle)
                state.ChannelChanged = false;
            if (UpperText(title) != state.ChannelTitle || state.ChannelTitle.isEmpty())
                state.ChannelChanged = true;
            state.ChannelTitle = UpperText(title);
            state.ChannelAddress = address;
        }
        if (found(header, "</DESCRIPTION>"))
            state.ChannelDescription = between(header, "description");
        if (found(header, "</LINK>"))
            r.channelLink = between(header, "link");
        buffer = MidText(buffer, ipos, 100000);
    }

    const QString kept = buffer;
    qsizetype windowStart = 1; // where buffer begins in kept
    state.ItemCount = 0;
    for (int d = 1; d <= 500; ++d) {
        state.ItemTitles[d].clear();
        state.ItemDescriptions[d].clear();
        state.ItemLinks[d].clear();
        const qsizetype e = found(buffer, "</ITEM>");
        if (!e) {
            r.text4 = buffer;
            buffer.clear();
            continue;
        }
        const QString item = MidText(buffer, 1, e + 7);
        const bool title = found(item, "</TITLE>"), description = found(item, "</DESCRIPTION>"),
                   link = found(item, "</LINK>");
        if (title) {
            ++state.ItemCount;
            const QString t = between(item, "title");
            state.ItemTitles[d] = t;
            if (state.ChannelChanged)
                state.PreviousTitles[state.ItemCount].clear();
            const QString &previous = state.PreviousTitles[state.ItemCount];
            if (!previous.isEmpty() && previous != t) {
                r.entries.append({Changed + t, d});
                state.NewItemsFound = true;
            } else {
                r.entries.append({"..." + t, d});
            }
            state.PreviousTitles[state.ItemCount] = t;
            r.showList1 = r.showText4 = true;
        }
        if (description)
            state.ItemDescriptions[d] = between(item, "description");
        if (link) {
            const QString l = between(item, "link");
            state.ItemDescriptions[d] += CrLf + CrLf + l;
            state.ItemLinks[d] = l;
        } else {
            state.ItemDescriptions[d] += CrLf + "( no link )";
        }
        windowStart += e + 6;
        buffer = MidText(kept, windowStart, 5000);
    }
    r.icon = state.NewItemsFound && !state.ChannelChanged ? FeedParse::Icon::Alert
                                                          : FeedParse::Icon::Normal;
    return r;
}

// The first difference between two parses and the states they left, or nothing.
QString difference(const FeedParse &a, const ReaderState &sa, const FeedParse &b,
                   const ReaderState &sb)
{
    if (a.entries.size() != b.entries.size())
        return QStringLiteral("entry count %1 / %2").arg(a.entries.size()).arg(b.entries.size());
    for (qsizetype i = 0; i < a.entries.size(); ++i) {
        if (a.entries[i].text != b.entries[i].text || a.entries[i].slot != b.entries[i].slot)
            return QStringLiteral("entry %1").arg(i);
    }
    for (int slot = 0; slot <= LastSlot; ++slot) {
        if (sa.ItemTitles[slot] != sb.ItemTitles[slot] ||
            sa.ItemDescriptions[slot] != sb.ItemDescriptions[slot] ||
            sa.ItemLinks[slot] != sb.ItemLinks[slot] ||
            sa.PreviousTitles[slot] != sb.PreviousTitles[slot])
            return QStringLiteral("tables at slot %1").arg(slot);
    }
    if (a.label1Caption != b.label1Caption || a.showLabel1 != b.showLabel1)
        return QStringLiteral("Label1");
    if (a.channelLink != b.channelLink)
        return QStringLiteral("channel link");
    if (a.text4 != b.text4 || a.showText4 != b.showText4 || a.showList1 != b.showList1)
        return QStringLiteral("Text4 or List1");
    if (a.icon != b.icon)
        return QStringLiteral("icon");
    if (sa.ItemCount != sb.ItemCount || sa.NewItemsFound != sb.NewItemsFound ||
        sa.ChannelChanged != sb.ChannelChanged || sa.ChannelTitle != sb.ChannelTitle ||
        sa.ChannelDescription != sb.ChannelDescription || sa.ChannelAddress != sb.ChannelAddress)
        return QStringLiteral("channel fields or flags");
    return {};
}

// A document of feed-like pieces: tags in any case, with attributes, cut short or written
// with the letters that upper-case to I and S, entities, characters outside the basic plane,
// and stretches long enough to reach the 5000-character windows.
QString randomDocument(QRandomGenerator &random)
{
    static const QStringList pieces = {"<rss>",
                                       "<RSS version=\"2.0\">",
                                       "<rdf:RDF>",
                                       "<channel>",
                                       "<CHANNEL ",
                                       "<Channel>",
                                       "<item>",
                                       "<ITEM>",
                                       "<items>",
                                       "</item>",
                                       "</ITEM>",
                                       "</Item>",
                                       "<title>",
                                       "</title>",
                                       "<TITLE>",
                                       "</TiTlE>",
                                       "<title type=\"x\">",
                                       "<description>",
                                       "</description>",
                                       "<DESCRIPTION>",
                                       "</Description>",
                                       "<link>",
                                       "</link>",
                                       "<LINK>",
                                       "</LINK>",
                                       "<image>",
                                       "</image>",
                                       "<",
                                       "</",
                                       "<t",
                                       "</ti",
                                       "&quot;",
                                       "&lt;",
                                       "&gt;",
                                       "&amp;",
                                       "&QUOT;",
                                       "news",
                                       "Straße",
                                       "x",
                                       " ",
                                       "\u00BB",
                                       QStringLiteral("</t\u0131tle>"),
                                       QStringLiteral("<\u0131tem>"),
                                       QStringLiteral("</\u0131tem>"),
                                       QStringLiteral("<r\u017fs"),
                                       QStringLiteral("</lin\u212A>"),
                                       QStringLiteral("<\u0130TEM>"),
                                       QString::fromUtf8("😀"),
                                       QString::fromUtf8("𐐨")};
    static const QStringList titles = {"a", "b", "Hello", "ß", "", "&lt;x&gt;"};

    QString text;
    if (random.bounded(4) != 0)
        text += random.bounded(2) ? "<rss><channel>" : "<rdf:RDF><channel rdf:about=\"x\">";
    if (random.bounded(2))
        text += "<title>" + titles[random.bounded(titles.size())] + "</title>";
    const int parts = random.bounded(1, 40);
    for (int i = 0; i < parts; ++i) {
        switch (random.bounded(6)) {
        case 0:
        case 1:
            text += item(random.bounded(4) ? titles[random.bounded(titles.size())] : QString(),
                         random.bounded(2) ? QStringLiteral("d&quot;") : QString(),
                         random.bounded(2) ? QStringLiteral("http://l/") : QString());
            break;
        case 2:
            // Mostly short, often about the size of an item's window.
            text +=
                QString(random.bounded(3) ? random.bounded(40) : 4940 + random.bounded(70), u'y');
            break;
        default:
            text += pieces[random.bounded(pieces.size())];
        }
    }
    return text;
}

} // namespace

class TestFeedParser : public QObject
{
    Q_OBJECT

private slots:
    void answerThatIsNoFeed_data();
    void answerThatIsNoFeed();
    void feedWithoutChannelOnlyClearsTheList();
    void channelWithoutItems();
    void firstFetchFillsTablesAndWindow();
    void marksAcrossParses_data();
    void marksAcrossParses();
    void sixHundredItems_data();
    void sixHundredItems();
    void closingItemTagsAndText4_data();
    void closingItemTagsAndText4();
    void readingStopsAtTheKeptText_data();
    void readingStopsAtTheKeptText();
    void rdfWithItemsElementAndImage();
    void entriesKeepTheSlotOfTheirOwnItem();
    void titleTagsWithAttributes();
    void sharpSAndCharactersOutsideTheBasicPlane();
    void agreesWithTheLiteralReading();
};

void TestFeedParser::answerThatIsNoFeed_data()
{
    QTest::addColumn<QStringList>("pieces");
    QTest::addColumn<bool>("suggestEnabled");

    const QStringList page{QStringLiteral("HTTP/1.0 404 Not Found<html><body>"),
                           QStringLiteral("gone</body></html>")};
    QTest::newRow("empty capture, suggest enabled") << QStringList() << true;
    QTest::newRow("empty capture, suggest disabled") << QStringList() << false;
    QTest::newRow("web page, suggest enabled") << page << true;
    QTest::newRow("web page, suggest disabled") << page << false;
    // The box shows at most what a feed could put there.
    QTest::newRow("long answer") << QStringList{QString(60000, u'a'), QString(60000, u'b')} << true;
    QTest::newRow("100000 characters")
        << QStringList{QString(50000, u'a'), QString(50000, u'b')} << true;
    QTest::newRow("100001 characters")
        << QStringList{QString(50000, u'a'), QString(50001, u'b')} << true;
}

void TestFeedParser::answerThatIsNoFeed()
{
    QFETCH(QStringList, pieces);
    QFETCH(bool, suggestEnabled);

    Reader r;
    r.parse({rssOfTitles({"Channel", "one", "two"})});
    r.form.setWindowIcon(AlertIcon());
    Ui(r.form).Label1->hide();
    Ui(r.form).Text4->hide();
    Ui(r.form).Command4->setEnabled(suggestEnabled);

    r.parse(pieces);

    QCOMPARE(Ui(r.form).List1->count(), 0);
    QCOMPARE(Ui(r.form).Label1->text(), QStringLiteral("..."));
    QCOMPARE(Ui(r.form).Text4->toPlainText(), pieces.join(QString()).left(100000));
    QCOMPARE(Ui(r.form).Label1->isHidden(), !suggestEnabled);
    QCOMPARE(Ui(r.form).Text4->isHidden(), !suggestEnabled);
    QVERIFY(r.alertIcon());
    QCOMPARE(r.state.ItemTitles[1], QStringLiteral("one"));
    QVERIFY(r.state.FeedBuffer.isEmpty());
    QCOMPARE(r.state.ChunkCount, 0.0);
}

void TestFeedParser::feedWithoutChannelOnlyClearsTheList()
{
    Reader r;
    r.parse({rssOfTitles({"Channel", "one", "two"})});
    Ui(r.form).Text4->setPlainText(QStringLiteral("shown before"));
    r.form.setWindowIcon(AlertIcon());

    r.parse({QStringLiteral("<rss version=\"2.0\"><title>No channel</title>"),
             item(QStringLiteral("three")) + "</rss>"});

    QCOMPARE(Ui(r.form).List1->count(), 0);
    QCOMPARE(Ui(r.form).Label1->text(), QString());
    QCOMPARE(Ui(r.form).Text4->toPlainText(), QStringLiteral("shown before"));
    QVERIFY(r.alertIcon());
    QCOMPARE(r.state.ItemTitles[1], QStringLiteral("one"));
    QCOMPARE(r.state.PreviousTitles[2], QStringLiteral("two"));
    QCOMPARE(r.state.ChannelTitle, QStringLiteral("CHANNEL"));
    QVERIFY(r.state.ChannelChanged);
    QVERIFY(r.state.FeedBuffer.isEmpty());
    QCOMPARE(r.state.ChunkCount, 0.0);
}

void TestFeedParser::channelWithoutItems()
{
    Reader r;
    Ui(r.form).Text2->setText(QStringLiteral("http://earlier.example/"));
    Ui(r.form).Text4->setPlainText(QStringLiteral("shown before"));
    r.form.setWindowIcon(AlertIcon());

    r.parse({rss(QStringLiteral("Quiet"), QString())});

    QCOMPARE(Ui(r.form).List1->count(), 0);
    QCOMPARE(Ui(r.form).Label1->text(), QString());
    QVERIFY(Ui(r.form).Label1->isHidden());
    QVERIFY(Ui(r.form).Command2->isHidden());
    QVERIFY(Ui(r.form).List1->isHidden());
    QVERIFY(Ui(r.form).Text4->isHidden());
    QCOMPARE(Ui(r.form).Text4->toPlainText(), QString());
    QCOMPARE(Ui(r.form).Text2->text(), QStringLiteral("http://earlier.example/"));
    QVERIFY(r.normalIcon());
    QCOMPARE(r.state.ChannelTitle, QString());
    QCOMPARE(r.state.ItemCount, qint16(0));
}

void TestFeedParser::firstFetchFillsTablesAndWindow()
{
    Reader r;
    Ui(r.form).Text1->setText(QStringLiteral("http://example.org/feed.xml"));
    r.state.ChunkStore[4] = QStringLiteral("<item><title>stale piece</title></item>");
    const QString document =
        rss(QStringLiteral("The &lt;Daily&gt; News"),
            item(QStringLiteral("First"), QStringLiteral("About &quot;one&quot;"),
                 QStringLiteral("http://example.org/1")) +
                item(QStringLiteral("Second"), QStringLiteral("No link here")) +
                item(QStringLiteral("Third"), QString(), QStringLiteral("http://example.org/3")));
    // Tags split across pieces join up again.
    const qsizetype cut1 = document.indexOf(u"<title>First") + 3;
    const qsizetype cut2 = document.indexOf(u"</item>") + 4;
    r.parse({document.left(cut1), document.mid(cut1, cut2 - cut1), document.mid(cut2)});

    QCOMPARE(r.entries(), QStringList({"...First", "...Second", "...Third"}));
    QCOMPARE(Ui(r.form).Label1->text(), QStringLiteral("THE <DAILY> NEWS") + CrLf);
    QCOMPARE(Ui(r.form).Text2->text(), QStringLiteral("http://example.org/"));
    QVERIFY(!Ui(r.form).Label1->isHidden());
    QVERIFY(!Ui(r.form).Command2->isHidden());
    QVERIFY(!Ui(r.form).List1->isHidden());
    QVERIFY(!Ui(r.form).Text4->isHidden());
    QVERIFY(r.normalIcon());
    QVERIFY(Ui(r.form).Timer1->isActive());
    QCOMPARE(r.tp.beeps, 0);

    QCOMPARE(r.state.ChannelTitle, QStringLiteral("THE <DAILY> NEWS"));
    QCOMPARE(r.state.ChannelDescription, QStringLiteral("All the news"));
    QCOMPARE(r.state.ChannelAddress, QStringLiteral("http://example.org/feed.xml"));
    QVERIFY(r.state.ChannelChanged);
    QCOMPARE(r.state.ItemCount, qint16(3));
    QCOMPARE(r.state.ItemTitles[1], QStringLiteral("First"));
    QCOMPARE(r.state.ItemDescriptions[1],
             QStringLiteral("About \"one\"") + CrLf + CrLf + "http://example.org/1");
    QCOMPARE(r.state.ItemLinks[1], QStringLiteral("http://example.org/1"));
    QCOMPARE(r.state.ItemDescriptions[2], QStringLiteral("No link here") + CrLf + "( no link )");
    QCOMPARE(r.state.ItemLinks[2], QString());
    QCOMPARE(r.state.ItemDescriptions[3], CrLf + CrLf + "http://example.org/3");
    QCOMPARE(r.state.ItemTitles[4], QString());
    QCOMPARE(r.state.PreviousTitles[3], QStringLiteral("Third"));
    QVERIFY(r.state.FeedBuffer.isEmpty());
    QCOMPARE(r.state.ChunkCount, 0.0);
}

void TestFeedParser::marksAcrossParses_data()
{
    // Each parse: the channel title, then the item titles; "-" is a missing title.
    QTest::addColumn<QList<QStringList>>("parses");
    QTest::addColumn<QStringList>("entries"); // of the last parse
    QTest::addColumn<bool>("alert");
    QTest::addColumn<bool>("polling");
    QTest::addColumn<int>("beeps");

    QTest::newRow("same channel, same titles")
        << QList<QStringList>{{"A", "x", "y", "z"}, {"A", "x", "y", "z"}}
        << QStringList{"...x", "...y", "...z"} << false << true << 0;
    QTest::newRow("one title changed")
        << QList<QStringList>{{"A", "x", "y", "z"}, {"A", "x", "Y", "z"}}
        << QStringList{"...x", Changed + "Y", "...z"} << true << false << 1;
    QTest::newRow("new item at the top")
        << QList<QStringList>{{"A", "x", "y"}, {"A", "n", "x", "y"}}
        << QStringList{Changed + "n", Changed + "x", "...y"} << true << false << 1;
    QTest::newRow("channel title differing only in case")
        << QList<QStringList>{{"Chan", "x"}, {"CHAN", "y"}} << QStringList{Changed + "y"} << true
        << false << 1;
    QTest::newRow("other channel")
        << QList<QStringList>{{"A", "x"}, {"B", "y"}} << QStringList{"...y"} << false << true << 0;
    QTest::newRow("other channel becomes the base")
        << QList<QStringList>{{"A", "x"}, {"B", "y"}, {"B", "z"}} << QStringList{Changed + "z"}
        << true << false << 1;
    QTest::newRow("positions beyond the latest parse")
        << QList<QStringList>{{"A", "x", "y", "z"}, {"A", "x"}, {"A", "x", "y", "q"}}
        << QStringList{"...x", "...y", Changed + "q"} << true << false << 1;
    QTest::newRow("positions no parse reached")
        << QList<QStringList>{{"A", "x"}, {"A", "x", "y"}} << QStringList{"...x", "...y"} << false
        << true << 0;
    QTest::newRow("header without title keeps the channel changed")
        << QList<QStringList>{{"A", "x"}, {"B", "y"}, {"-", "z"}} << QStringList{"...z"} << false
        << true << 0;
    QTest::newRow("header without title keeps the channel the same")
        << QList<QStringList>{{"A", "x"}, {"A", "x"}, {"-", "z"}} << QStringList{Changed + "z"}
        << true << false << 1;
    QTest::newRow("untitled items do not shift the comparison")
        << QList<QStringList>{{"A", "x", "-", "y"}, {"A", "-", "x", "y"}}
        << QStringList{"...x", "...y"} << false << true << 0;
    QTest::newRow("calm parse after an alert leaves polling stopped")
        << QList<QStringList>{{"A", "x"}, {"A", "y"}, {"A", "y"}} << QStringList{"...y"} << false
        << false << 1;
}

void TestFeedParser::marksAcrossParses()
{
    QFETCH(QList<QStringList>, parses);
    QFETCH(QStringList, entries);
    QFETCH(bool, alert);
    QFETCH(bool, polling);
    QFETCH(int, beeps);

    Reader r;
    for (const QStringList &parse : parses)
        r.parse({rssOfTitles(parse)});

    QCOMPARE(r.entries(), entries);
    QCOMPARE(r.alertIcon(), alert);
    QCOMPARE(r.normalIcon(), !alert);
    QCOMPARE(Ui(r.form).Timer1->isActive(), polling);
    QCOMPARE(r.tp.beeps, beeps);
}

void TestFeedParser::sixHundredItems_data()
{
    QTest::addColumn<int>("itemLength");
    QTest::addColumn<int>("entries");
    QTest::addColumn<QString>("text4");

    // The loop stops after 500 passes, and every item must end within the 100000
    // characters kept after the channel tag, of which the channel header takes its share.
    QTest::newRow("150 characters each") << 150 << 500 << QStringLiteral("shown before");
    QTest::newRow("400 characters each") << 400 << 249 << QString();
}

void TestFeedParser::sixHundredItems()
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

    Reader r;
    Ui(r.form).Text4->setPlainText(QStringLiteral("shown before"));
    r.parse({rss(QStringLiteral("Busy"), items)});

    const QStringList texts = r.entries();
    QCOMPARE(texts.size(), entries);
    QCOMPARE(texts.last(), QStringLiteral("...Story %1").arg(entries, 3, 10, QLatin1Char('0')));
    QCOMPARE(r.state.ItemCount, qint16(entries));
    QCOMPARE(r.state.ItemLinks[entries],
             QStringLiteral("http://example.org/%1").arg(entries, 3, 10, QLatin1Char('0')));
    QCOMPARE(r.state.ItemTitles[entries + 1], QString());
    QCOMPARE(r.state.PreviousTitles[entries + 1], QString());
    QCOMPARE(Ui(r.form).Text4->toPlainText(), text4);
}

void TestFeedParser::closingItemTagsAndText4_data()
{
    QTest::addColumn<int>("items");
    QTest::addColumn<QString>("text4");

    // The first pass that finds no closing tag shows what it searched, and every later pass
    // replaces that with nothing; only a 500th pass that finds none leaves text behind.
    QTest::newRow("498") << 498 << QString();
    QTest::newRow("499") << 499 << QStringLiteral("</channel></rss>");
    QTest::newRow("500") << 500 << QStringLiteral("shown before");
}

void TestFeedParser::closingItemTagsAndText4()
{
    QFETCH(int, items);
    QFETCH(QString, text4);

    Reader r;
    Ui(r.form).Text4->setPlainText(QStringLiteral("shown before"));
    r.parse({rss(QStringLiteral("Tags"), item(QStringLiteral("t")).repeated(items))});

    QCOMPARE(Ui(r.form).List1->count(), items);
    QCOMPARE(Ui(r.form).Text4->toPlainText(), text4);
}

void TestFeedParser::readingStopsAtTheKeptText_data()
{
    QTest::addColumn<QString>("document");
    QTest::addColumn<QStringList>("entries");

    // 100000 characters are kept after "<channel>"; the first item must end within them.
    const QString title = QStringLiteral("<title>T</title>");
    const QString a = item(QStringLiteral("a")), b = item(QStringLiteral("b")),
                  c = item(QStringLiteral("c"));
    const qsizetype firstRoom = 100000 - title.size() - a.size();
    const auto channel = [&](qsizetype filler, const QString &items) {
        return "<rss><channel>" + title + QString(filler, u'x') + items + "</channel></rss>";
    };
    QTest::newRow("first item ends at the channel cut")
        << channel(firstRoom, a) << QStringList{"...a"};
    QTest::newRow("first item one past the channel cut")
        << channel(firstRoom + 1, a) << QStringList();

    // Each later item must end within the 5000 characters after the previous one.
    const qsizetype room = 5000 - b.size();
    QTest::newRow("next item ends at its window")
        << channel(0, a + QString(room, u'y') + b + c) << QStringList{"...a", "...b", "...c"};
    QTest::newRow("next item one past its window, and none after it")
        << channel(0, a + QString(room + 1, u'y') + b + c) << QStringList{"...a"};
    QTest::newRow("each item gets its own window")
        << channel(0, a + QString(room, u'y') + b + QString(room, u'y') + c)
        << QStringList{"...a", "...b", "...c"};
}

void TestFeedParser::readingStopsAtTheKeptText()
{
    QFETCH(QString, document);
    QFETCH(QStringList, entries);

    Reader r;
    r.parse({document});
    QCOMPARE(r.entries(), entries);
}

void TestFeedParser::rdfWithItemsElementAndImage()
{
    Reader r;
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

    QCOMPARE(Ui(r.form).Label1->text(), QStringLiteral("OLD SCHOOL") + CrLf);
    QCOMPARE(r.state.ChannelDescription, QStringLiteral("RDF news"));
    // The first item text runs from the items element on, so the image lends its title
    // and link to the first entry.
    QCOMPARE(r.entries(), QStringList({"...Logo", "...Two"}));
    QCOMPARE(r.state.ItemLinks[1], QStringLiteral("http://example.org/home"));
    QCOMPARE(r.state.ItemDescriptions[1],
             QStringLiteral("First story") + CrLf + CrLf + "http://example.org/home");
    QCOMPARE(r.state.ItemLinks[2], QStringLiteral("http://example.org/2"));
}

void TestFeedParser::entriesKeepTheSlotOfTheirOwnItem()
{
    ReaderState state;
    const QString document =
        rss(QStringLiteral("Slots"),
            item(QStringLiteral("A"), QStringLiteral("a"), QStringLiteral("http://a/")) +
                item(QString(), QStringLiteral("untitled"), QStringLiteral("http://u/")) +
                item(QStringLiteral("C"), QStringLiteral("c")));
    const FeedParse parse = ParseFeed(document, state, QString(), true);

    QCOMPARE(parse.entries.size(), 2);
    QCOMPARE(parse.entries[0].text, QStringLiteral("...A"));
    QCOMPARE(parse.entries[0].slot, 1);
    QCOMPARE(parse.entries[1].text, QStringLiteral("...C"));
    QCOMPARE(parse.entries[1].slot, 3);
    QCOMPARE(state.ItemTitles[2], QString());
    QCOMPARE(state.ItemDescriptions[2], QStringLiteral("untitled") + CrLf + CrLf + "http://u/");
    QCOMPARE(state.ItemDescriptions[3], QStringLiteral("c") + CrLf + "( no link )");
    QCOMPARE(state.ItemCount, qint16(2));
    QCOMPARE(state.PreviousTitles[2], QStringLiteral("C"));
}

void TestFeedParser::titleTagsWithAttributes()
{
    Reader r;
    r.parse({QStringLiteral("<rss><channel><title type=\"text\">Chan</title>") +
             item(QStringLiteral("Plain")) + "<item><title type=\"html\">Rich</title></item>" +
             "</channel></rss>"});

    // Such an opening tag is not found, so the cut starts at the tag's length from the
    // start of the header or of the item text.
    QCOMPARE(Ui(r.form).Label1->text(), QStringLiteral(" TYPE=\"TEXT\">CHAN") + CrLf);
    QCOMPARE(r.entries(), QStringList({"...Plain", "...<title type=\"html\">Rich"}));
}

void TestFeedParser::sharpSAndCharactersOutsideTheBasicPlane()
{
    Reader r;
    const QString document = QString::fromUtf8("ß😀𐐨<rss><channel><title>Straße 😀</title>"
                                               "<description>Grüße 𐐨</description>") +
                             item(QString::fromUtf8("ßß 😀"), QString::fromUtf8("😀😀 ß"),
                                  QStringLiteral("http://example.org/x")) +
                             QString::fromUtf8("𐐨ß") +
                             item(QString::fromUtf8("𐐨 two"), {}, QStringLiteral("l")) +
                             "</channel></rss>";
    r.parse({document});

    QCOMPARE(Ui(r.form).Label1->text(), QString::fromUtf8("STRAßE 😀") + CrLf);
    QCOMPARE(r.state.ChannelDescription, QString::fromUtf8("Grüße 𐐨"));
    QCOMPARE(r.entries(),
             QStringList({QString::fromUtf8("...ßß 😀"), QString::fromUtf8("...𐐨 two")}));
    QCOMPARE(r.state.ItemDescriptions[1],
             QString::fromUtf8("😀😀 ß") + CrLf + CrLf + "http://example.org/x");
    QCOMPARE(r.state.ItemLinks[2], QStringLiteral("l"));
}

void TestFeedParser::agreesWithTheLiteralReading()
{
    // Chains of parses on one state, so marks, flags and kept titles carry over.
    QRandomGenerator random(20240601);
    for (int chain = 0; chain < 300; ++chain) {
        ReaderState fast;
        ReaderState literal;
        for (int parse = 0; parse < 3; ++parse) {
            const QString document = randomDocument(random);
            const bool showOtherText = random.bounded(2);
            const QString address = QStringLiteral("http://example.org/%1").arg(parse);
            const FeedParse a = ParseFeed(document, fast, address, showOtherText);
            const FeedParse b = literalParse(document, literal, address, showOtherText);
            const QString diff = difference(a, fast, b, literal);
            if (!diff.isEmpty())
                QFAIL(qPrintable(QStringLiteral("chain %1, parse %2: %3 differs in\n%4")
                                     .arg(chain)
                                     .arg(parse)
                                     .arg(diff, document.left(2000))));
        }
    }
}

QTEST_MAIN(TestFeedParser)
#include "tst_feedparser.moc"
