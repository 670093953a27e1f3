// SPDX-License-Identifier: GPL-3.0-or-later
#include "controls.h"
#include "core/readerstate.h"
#include "core/textops.h"
#include "feeds.h"
#include "parsing/feedparser.h"
#include "parsing/getbetween.h"
#include "parsing/xmltext.h"
#include "testreader.h"
#include "window/form1.h"
#include "window/listbox.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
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

// The upper-cased copy with CDATA sections and comments blanked out: what looks like a tag
// in them is none.
QString searchable(const QString &text)
{
    QString upper = UpperText(text);
    for (qsizetype p = upper.indexOf(u'<'); p >= 0; p = upper.indexOf(u'<', p + 1)) {
        const qsizetype end = EndOfHiddenMarkup(text, p);
        if (end >= 0) {
            upper.replace(p, end - p, QString(end - p, u' '));
            p = end - 1;
        }
    }
    return upper;
}

// 0-based position of the first opening tag upperName ("<ITEM") as a whole name, or of the
// first closing tag ("</ITEM" with optional white space and ">"), from from on; -1 if none.
qsizetype findOpening(const QString &upper, const QString &upperName, qsizetype from = 0)
{
    return upper.indexOf(
        QRegularExpression(QRegularExpression::escape(upperName) + "[ \\t\\r\\n>/]"), from);
}
qsizetype findClosing(const QString &upper, const QString &upperName, qsizetype from,
                      qsizetype *length = nullptr)
{
    QRegularExpressionMatch m;
    const qsizetype at = upper.indexOf(
        QRegularExpression(QRegularExpression::escape(upperName) + "[ \\t\\r\\n]*>"), from, &m);
    if (length && at >= 0)
        *length = m.capturedLength();
    return at;
}

// The href of the first link tag in text that leads to the page itself, or nothing.
std::optional<QString> alternateLink(const QString &text)
{
    const QString upper = searchable(text);
    for (qsizetype p = findOpening(upper, "<LINK"); p >= 0;
         p = findOpening(upper, "<LINK", p + 1)) {
        const qsizetype end = EndOfTag(text, p);
        if (end < 0)
            continue;
        const QStringView tag = QStringView(text).sliced(p, end - p);
        const auto rel = AttributeOf(tag, u"rel");
        if (!rel || *rel == u"alternate")
            return AttributeOf(tag, u"href").value_or(QString());
    }
    return std::nullopt;
}

// The reading step by step, with the upper-cased copies and GetBetween calls of the design;
// ParseFeed must come to the same result by its own faster means.
FeedParse literalParse(const QString &buffer, ReaderState &state, const QString &address,
                       bool showOtherText)
{
    const auto has = [](const QString &text, const char *closing) {
        return findClosing(searchable(text), QLatin1String(closing), 0) >= 0;
    };
    const auto between = [](const QString &text, const char *tag) {
        return GetBetween(text, "<" + QLatin1String(tag) + ">", "</" + QLatin1String(tag) + ">");
    };

    FeedParse r;
    state.NewItemsFound = false;
    const QString upper = UpperText(buffer);
    bool atom = false;
    if (!FindText(upper, "<RSS") && !FindText(upper, "<RDF")) {
        const qsizetype feed = findOpening(upper, "<FEED");
        const qsizetype end = feed < 0 ? -1 : EndOfTag(buffer, feed);
        atom = end >= 0 && AttributeOf(QStringView(buffer).sliced(feed, end - feed), u"xmlns") ==
                               u"http://www.w3.org/2005/Atom";
        if (!atom) {
            r.label1Caption = QStringLiteral("...");
            r.text4 = buffer.left(100000); // the box lays its text out as one line
            r.showLabel1 = r.showText4 = showOtherText;
            return r;
        }
    }
    const QString itemOpen = atom ? "<ENTRY" : "<ITEM";
    const QString itemClose = atom ? "</ENTRY" : "</ITEM";
    const QString masked = searchable(buffer);
    const qsizetype pos = findOpening(masked, atom ? "<FEED" : "<CHANNEL");
    const qsizetype channelEnd = pos < 0 ? -1 : EndOfTag(buffer, pos);
    if (channelEnd < 0)
        return r;
    const qsizetype firstItem = findOpening(masked, itemOpen, channelEnd);
    if (firstItem >= 0) {
        const QString header = buffer.mid(channelEnd, firstItem - channelEnd);
        if (has(header, "</TITLE")) {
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
        if (!atom && has(header, "</DESCRIPTION"))
            state.ChannelDescription = between(header, "description");
        if (atom && has(header, "</SUBTITLE"))
            state.ChannelDescription = between(header, "subtitle");
        if (!atom && has(header, "</LINK"))
            r.channelLink = between(header, "link");
        if (atom)
            if (const auto link = alternateLink(header))
                r.channelLink = *link;
    }

    qsizetype from = firstItem >= 0 ? firstItem : channelEnd;
    bool exhausted = false;
    state.ItemCount = 0;
    for (int d = 1; d <= 500; ++d) {
        state.ItemTitles[d].clear();
        state.ItemDescriptions[d].clear();
        state.ItemLinks[d].clear();
        if (exhausted) {
            r.text4 = QString();
            continue;
        }
        qsizetype closeLength = 0;
        const qsizetype close = findClosing(masked, itemClose, from, &closeLength);
        if (close < 0) {
            r.text4 = buffer.mid(from).left(d == 1 ? 100000 : 5000);
            exhausted = true;
            continue;
        }
        qsizetype start = findOpening(masked, itemOpen, from);
        if (start < 0 || start > close)
            start = from;
        const QString item = buffer.mid(start, close + closeLength - start);
        from = close + closeLength;

        if (has(item, "</TITLE")) {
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
        if (!atom && has(item, "</DESCRIPTION"))
            state.ItemDescriptions[d] = between(item, "description");
        else if (atom && has(item, "</SUMMARY"))
            state.ItemDescriptions[d] = between(item, "summary");
        else if (atom && has(item, "</CONTENT"))
            state.ItemDescriptions[d] = between(item, "content");
        std::optional<QString> link;
        if (atom)
            link = alternateLink(item);
        else if (has(item, "</LINK"))
            link = between(item, "link");
        if (link) {
            state.ItemDescriptions[d] += CrLf + CrLf + *link;
            state.ItemLinks[d] = *link;
        } else {
            state.ItemDescriptions[d] += CrLf + "( no link )";
        }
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
                                       QString::fromUtf8("𐐨"),
                                       "<![CDATA[",
                                       "]]>",
                                       "<!--",
                                       "-->",
                                       "&#8217;",
                                       "&#x41;",
                                       "&#xD800;",
                                       "&#;",
                                       "</title >",
                                       "<title/>",
                                       "<itemx>",
                                       "<titles>",
                                       "<link href=\"h\">",
                                       "<title a='>'>",
                                       "<entry>",
                                       "</entry>",
                                       "<summary>",
                                       "</summary>",
                                       "<content type=\"xhtml\">",
                                       "</content>",
                                       "<subtitle>",
                                       "</subtitle>",
                                       "<link rel=\"alternate\" href=\"http://a/?x&amp;y\"/>",
                                       "<link rel=\"self\" href=\"s\"/>",
                                       "<link href='h'/>",
                                       "<feed xmlns=\"http://www.w3.org/2005/Atom\">",
                                       "<title a=\"",
                                       "<link href=\"",
                                       "\""};
    static const QStringList titles = {
        "a", "b", "Hello", "ß", "", "&lt;x&gt;", "<![CDATA[c&amp;]]>"};

    QString text;
    switch (random.bounded(5)) {
    case 0:
        break;
    case 1:
        text += "<feed xmlns=\"http://www.w3.org/2005/Atom\">";
        break;
    case 2:
        text += "<rdf:RDF><channel rdf:about=\"x\">";
        break;
    default:
        text += "<rss><channel>";
    }
    if (random.bounded(2))
        text += "<title>" + titles[random.bounded(titles.size())] + "</title>";
    const int parts = random.bounded(1, 40);
    for (int i = 0; i < parts; ++i) {
        switch (random.bounded(6)) {
        case 0:
            text += "<entry><title type=\"html\">" + titles[random.bounded(titles.size())] +
                    "</title>" + (random.bounded(2) ? "<summary>s&amp;</summary>" : "") +
                    (random.bounded(2) ? "<content>c</content>" : "") +
                    (random.bounded(2) ? "<link rel=\"alternate\" href=\"http://e/\"/>" : "") +
                    "</entry>";
            break;
        case 1:
            text += item(random.bounded(4) ? titles[random.bounded(titles.size())] : QString(),
                         random.bounded(2) ? QStringLiteral("d&quot;") : QString(),
                         random.bounded(2) ? QStringLiteral("http://l/") : QString());
            break;
        case 2:
            // Mostly short, often about the size of the text shown after the last item.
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
    void itemsAreReadWhereverTheyEnd_data();
    void itemsAreReadWhereverTheyEnd();
    void rdfWithItemsElementAndImage();
    void entriesKeepTheSlotOfTheirOwnItem();
    void titleTagsWithAttributes();
    void sharpSAndCharactersOutsideTheBasicPlane();
    void agreesOnTagsEndingPastTheirItem_data();
    void agreesOnTagsEndingPastTheirItem();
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

    TestReader r;
    r.hideResults();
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
    QVERIFY(r.showsIcon(AlertIcon()));
    QCOMPARE(r.state.ItemTitles[1], QStringLiteral("one"));
    QVERIFY(r.state.FeedBuffer.isEmpty());
    QCOMPARE(r.state.ChunkCount, 0.0);
}

void TestFeedParser::feedWithoutChannelOnlyClearsTheList()
{
    TestReader r;
    r.hideResults();
    r.parse({rssOfTitles({"Channel", "one", "two"})});
    Ui(r.form).Text4->setPlainText(QStringLiteral("shown before"));
    r.form.setWindowIcon(AlertIcon());

    r.parse({QStringLiteral("<rss version=\"2.0\"><title>No channel</title>"),
             item(QStringLiteral("three")) + "</rss>"});

    QCOMPARE(Ui(r.form).List1->count(), 0);
    QCOMPARE(Ui(r.form).Label1->text(), QString());
    QCOMPARE(Ui(r.form).Text4->toPlainText(), QStringLiteral("shown before"));
    QVERIFY(r.showsIcon(AlertIcon()));
    QCOMPARE(r.state.ItemTitles[1], QStringLiteral("one"));
    QCOMPARE(r.state.PreviousTitles[2], QStringLiteral("two"));
    QCOMPARE(r.state.ChannelTitle, QStringLiteral("CHANNEL"));
    QVERIFY(r.state.ChannelChanged);
    QVERIFY(r.state.FeedBuffer.isEmpty());
    QCOMPARE(r.state.ChunkCount, 0.0);
}

void TestFeedParser::channelWithoutItems()
{
    TestReader r;
    r.hideResults();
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
    QVERIFY(r.showsIcon(NormalIcon()));
    QCOMPARE(r.state.ChannelTitle, QString());
    QCOMPARE(r.state.ItemCount, qint16(0));
}

void TestFeedParser::firstFetchFillsTablesAndWindow()
{
    TestReader r;
    r.hideResults();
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
    QVERIFY(r.showsIcon(NormalIcon()));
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

    TestReader r;
    r.hideResults();
    for (const QStringList &parse : parses)
        r.parse({rssOfTitles(parse)});

    QCOMPARE(r.entries(), entries);
    QCOMPARE(r.showsIcon(AlertIcon()), alert);
    QCOMPARE(r.showsIcon(NormalIcon()), !alert);
    QCOMPARE(Ui(r.form).Timer1->isActive(), polling);
    QCOMPARE(r.tp.beeps, beeps);
}

void TestFeedParser::sixHundredItems_data()
{
    QTest::addColumn<int>("itemLength");
    QTest::addColumn<int>("entries");
    QTest::addColumn<QString>("text4");

    // The loop stops after 500 passes, however long the items are.
    QTest::newRow("150 characters each") << 150 << 500 << QStringLiteral("shown before");
    QTest::newRow("400 characters each") << 400 << 500 << QStringLiteral("shown before");
    QTest::newRow("6000 characters each") << 6000 << 500 << QStringLiteral("shown before");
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

    TestReader r;
    r.hideResults();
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

    TestReader r;
    r.hideResults();
    Ui(r.form).Text4->setPlainText(QStringLiteral("shown before"));
    r.parse({rss(QStringLiteral("Tags"), item(QStringLiteral("t")).repeated(items))});

    QCOMPARE(Ui(r.form).List1->count(), items);
    QCOMPARE(Ui(r.form).Text4->toPlainText(), text4);
}

void TestFeedParser::itemsAreReadWhereverTheyEnd_data()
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

void TestFeedParser::itemsAreReadWhereverTheyEnd()
{
    QFETCH(QString, document);
    QFETCH(QStringList, entries);
    QFETCH(QString, text4);

    TestReader r;
    r.hideResults();
    r.parse({document});
    QCOMPARE(r.entries(), entries);
    QCOMPARE(Ui(r.form).Text4->toPlainText(), text4);
}

void TestFeedParser::rdfWithItemsElementAndImage()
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

    QCOMPARE(Ui(r.form).Label1->text(), QStringLiteral("OLD SCHOOL") + CrLf);
    QCOMPARE(r.state.ChannelDescription, QStringLiteral("RDF news"));
    // Neither the items list nor the image opens an item.
    QCOMPARE(r.entries(), QStringList({"...One", "...Two"}));
    QCOMPARE(Ui(r.form).Text2->text(), QStringLiteral("http://example.org/"));
    QCOMPARE(r.state.ItemLinks[1], QStringLiteral("http://example.org/1"));
    QCOMPARE(r.state.ItemDescriptions[1],
             QStringLiteral("First story") + CrLf + CrLf + "http://example.org/1");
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
    TestReader r;
    r.hideResults();
    r.parse({QStringLiteral("<rss><channel><title type=\"text\">Chan</title>") +
             item(QStringLiteral("Plain")) + "<item><title type=\"html\">Rich</title></item>" +
             "</channel></rss>"});

    QCOMPARE(Ui(r.form).Label1->text(), QStringLiteral("CHAN") + CrLf);
    QCOMPARE(r.entries(), QStringList({"...Plain", "...Rich"}));
}

void TestFeedParser::sharpSAndCharactersOutsideTheBasicPlane()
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

    QCOMPARE(Ui(r.form).Label1->text(), QString::fromUtf8("STRAßE 😀") + CrLf);
    QCOMPARE(r.state.ChannelDescription, QString::fromUtf8("Grüße 𐐨"));
    QCOMPARE(r.entries(),
             QStringList({QString::fromUtf8("...ßß 😀"), QString::fromUtf8("...𐐨 two")}));
    QCOMPARE(r.state.ItemDescriptions[1],
             QString::fromUtf8("😀😀 ß") + CrLf + CrLf + "http://example.org/x");
    QCOMPARE(r.state.ItemLinks[2], QStringLiteral("l"));
}

// An opening tag whose ">" stands in a quoted value that runs past the end of the header or
// the item is no opening tag there.
void TestFeedParser::agreesOnTagsEndingPastTheirItem_data()
{
    QTest::addColumn<QString>("document");
    QTest::newRow("item") << "<rss><channel><title>C</title><item><title a=\"</item>\">x</title>"
                             "</item><item><title>y</title><title a=\"\">z</title></item>"
                             "</channel></rss>";
    QTest::newRow("atom header") << "<feed xmlns=\"http://www.w3.org/2005/Atom\"><title>F</title>"
                                    "<link href=\"http://e.ex type=\"html\">t<entry><link "
                                    "href=\"r\"/><title>v1</title></entry></feed>";
    QTest::newRow("second opening tag inside the quote")
        << "<rss><channel><item><title a=\"<title>x</title></item></channel></rss>";
}

void TestFeedParser::agreesOnTagsEndingPastTheirItem()
{
    QFETCH(QString, document);
    ReaderState fast;
    ReaderState literal;
    const FeedParse a = ParseFeed(document, fast, QString(), true);
    const FeedParse b = literalParse(document, literal, QString(), true);
    const QString diff = difference(a, fast, b, literal);
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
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
