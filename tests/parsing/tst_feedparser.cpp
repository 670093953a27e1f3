// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/textops.h"
#include "parsing/feedparser.h"
#include "parsing/getbetween.h"
#include "parsing/xmltext.h"
#include "rssbuilders.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QtTest>

namespace {

// Tests ParseFeed and JoinLines, partly with tables of fixed documents and expected values and
// partly against literalParse, a second, slower parser written out below. That one blanks CDATA
// and comments with searchable, finds tags by regular expression and takes values through
// GetBetween; difference then names the first field in which the two results disagree. Random
// documents are parsed in chains, and each parser gets back its own ParseMemory from the parse
// before, so the marks on changed items are compared too.
const QString Changed = QStringLiteral("\u00BB\u00BB");
const QString CrLf = QStringLiteral("\r\n");

// The upper-cased copy with CDATA sections and comments blanked out: what looks like a tag
// in them is none.
QString searchable(const QString &text)
{
    // The copy must have the same length as text, because positions found in one are used in the
    // other. Full upper-casing would not do: it turns ß into SS and shifts all that follows.
    QString upper = UpperText(text);
    for (qsizetype p = upper.indexOf(u'<'); p >= 0; p = upper.indexOf(u'<', p + 1)) {
        const qsizetype end = EndOfHiddenMarkup(text, p);
        // A section is overwritten with as many spaces as it had characters, so later positions
        // stay true. For a comment from 0 to 8, p becomes 7 and the next search starts at 8, past
        // anything that looked like a tag inside it.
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
    // The character after the name is part of the match, so <ITEMS> and <ITEMX> are not taken for
    // <ITEM. A name that ends the text without such a character is not found either.
    return upper.indexOf(
        QRegularExpression(QRegularExpression::escape(upperName) + "[ \\t\\r\\n>/]"), from);
}
qsizetype findClosing(const QString &upper, const QString &upperName, qsizetype from,
                      qsizetype *length = nullptr)
{
    QRegularExpressionMatch m;
    const qsizetype at = upper.indexOf(
        QRegularExpression(QRegularExpression::escape(upperName) + "[ \\t\\r\\n]*>"), from, &m);
    // The length covers the whole tag with its white space, 8 for "</ITEM >", so that callers can
    // step past it. When nothing is found, the caller's value is left as it was.
    if (length && at >= 0)
        *length = m.capturedLength();
    return at;
}

// The href of the first link tag in text that leads to the page itself, or nothing.
std::optional<QString> alternateLink(const QString &text)
{
    // Tags are located in the masked copy but read from text, since the href must keep its case
    // and its entities are still to be decoded.
    const QString upper = searchable(text);
    for (qsizetype p = findOpening(upper, "<LINK"); p >= 0;
         p = findOpening(upper, "<LINK", p + 1)) {
        // A tag that does not end within this text is passed over, and the search goes on one
        // character further.
        const qsizetype end = EndOfTag(text, p);
        if (end < 0)
            continue;
        const QStringView tag = QStringView(text).sliced(p, end - p);
        const auto rel = AttributeOf(tag, u"rel");
        // A link without rel counts as alternate, as Atom has it, while rel="self" is skipped. The
        // first fitting link ends the search even if it has no href: the result is then an empty
        // string, which is not the same as no link.
        if (!rel || *rel == u"alternate")
            return AttributeOf(tag, u"href").value_or(QString());
    }
    return std::nullopt;
}

// A value already read: its tag says xhtml, which is taken as it stands.
FeedText Written(const QString &text)
{
    // The fields of FeedText are positions in answer, so an opening tag is put in front of the
    // value and both start and tagLength point just behind it. The tag has 22 characters, so for
    // the text "a&b" start is 22 and length 3. With an escaped type the value would be decoded a
    // second time.
    const QString opening = QStringLiteral("<summary type=\"xhtml\">");
    FeedText written;
    written.answer = opening + text;
    written.tagStart = 0;
    written.tagLength = opening.size();
    written.start = opening.size();
    written.length = text.size();
    return written;
}

// The reading step by step, with the upper-cased copies and GetBetween calls of the design;
// ParseFeed must come to the same result by its own faster means.
FeedParse literalParse(const QString &buffer, const ParseMemory &earlier)
{
    // Tells whether a closing tag stands in text outside CDATA and comments. The values below are
    // read only after this holds, so an element that is never closed leaves its field empty.
    const auto has = [](const QString &text, const char *closing) {
        return findClosing(searchable(text), QLatin1String(closing), 0) >= 0;
    };
    const auto between = [](const QString &text, const char *tag) {
        return GetBetween(text, "<" + QLatin1String(tag) + ">", "</" + QLatin1String(tag) + ">");
    };

    FeedParse r;
    // Work starts from a copy of what was kept before. A document that is no feed, or has no
    // channel, returns it untouched, so one bad answer does not make the next good one look new.
    r.memory = earlier;
    ParseMemory &memory = r.memory;
    // This copy is not masked, so the test for the kind of document also sees names inside
    // comments. The channel itself is looked for in the masked copy further down.
    const QString upper = UpperText(buffer);
    bool atom = false;
    if (!FindText(upper, "<RSS") && !FindText(upper, "<RDF")) {
        // Without an RSS or RDF name, only a feed tag that ends and whose default namespace is
        // exactly the Atom one makes the document a feed. A missing xmlns compares unequal, so a
        // plain <feed> is shown as other text.
        const qsizetype feed = findOpening(upper, "<FEED");
        const qsizetype end = feed < 0 ? -1 : EndOfTag(buffer, feed);
        atom = end >= 0 && AttributeOf(QStringView(buffer).sliced(feed, end - feed), u"xmlns") ==
                               u"http://www.w3.org/2005/Atom";
        if (!atom) {
            r.otherText = buffer.left(100000); // the box lays its text out as one line
            return r;
        }
    }
    // Set before the channel is looked for, so that the return below reports a feed without one.
    r.shape = FeedParse::Shape::NoChannel;
    // The closing names lack their ">" because findClosing adds it, with white space allowed
    // before it.
    const QString itemOpen = atom ? "<ENTRY" : "<ITEM";
    const QString itemClose = atom ? "</ENTRY" : "</ITEM";
    const QString masked = searchable(buffer);
    // The masked copy has the buffer's length, so pos and channelEnd hold for both. A channel tag
    // that never ends counts as none.
    const qsizetype pos = findOpening(masked, atom ? "<FEED" : "<CHANNEL");
    const qsizetype channelEnd = pos < 0 ? -1 : EndOfTag(buffer, pos);
    if (channelEnd < 0)
        return r;
    r.shape = FeedParse::Shape::Channel;
    const qsizetype firstItem = findOpening(masked, itemOpen, channelEnd);
    // Title, description and link are read only if an item follows. In a channel without items
    // they stay empty, and the kept channel title is not touched.
    if (firstItem >= 0) {
        // The header ends where the first item starts, so neither an item's title nor one placed
        // after the items can pass for the channel's.
        const QString header = buffer.mid(channelEnd, firstItem - channelEnd);
        if (has(header, "</TITLE")) {
            // The title is kept in upper case, so a change of case alone does not make it another
            // channel.
            const QString title = UpperText(between(header, "title"));
            r.channelTitle = title;
            memory.channelChanged = true;
            // Only the same title, and not an empty one, counts as the same channel. From nothing
            // kept to TIDES the flag is true, on the next fetch with TIDES it is false; two empty
            // titles in a row leave it true, since they prove nothing.
            if (title == memory.channelTitle)
                memory.channelChanged = false;
            if (title != memory.channelTitle || memory.channelTitle.isEmpty())
                memory.channelChanged = true;
            memory.channelTitle = title;
        }
        if (!atom && has(header, "</DESCRIPTION"))
            r.channelDescription = between(header, "description");
        if (atom && has(header, "</SUBTITLE"))
            r.channelDescription = between(header, "subtitle");
        if (!atom && has(header, "</LINK"))
            r.channelLink = between(header, "link");
        // An RSS link is the text of its element, but an Atom link stands in an attribute, so
        // GetBetween cannot read it.
        if (atom)
            if (const auto link = alternateLink(header))
                r.channelLink = *link;
    }

    qsizetype from = firstItem >= 0 ? firstItem : channelEnd;
    bool exhausted = false;
    // Items are known by guid or id, else link, else title, and marked when the last fetch
    // of the same channel did not have them with this title.
    const QStringList earlierKeys = memory.seenKeys;
    const QStringList earlierTitles = memory.seenTitles;
    // After a change of channel, or with nothing kept, every item would look new, so none is
    // marked at all.
    const bool compare = !memory.channelChanged && !earlierKeys.isEmpty();
    // The lists are emptied only after the copies above were taken. From here they collect just
    // this document's items, so one that is dropped and later returns counts as new again.
    memory.seenKeys.clear();
    memory.seenTitles.clear();
    for (int d = 1; d <= 500; ++d) {
        // The loop runs its 500 rounds even when the items are used up, and each further round
        // clears otherText. With three items the rest is stored in round 4 and cleared in round 5,
        // so it lasts only if it was stored in round 500.
        if (exhausted) {
            r.otherText = QString();
            continue;
        }
        qsizetype closeLength = 0;
        // The closing tag decides whether there is another item; the opening one is looked for
        // afterwards and may be absent.
        const qsizetype close = findClosing(masked, itemClose, from, &closeLength);
        if (close < 0) {
            r.otherText = buffer.mid(from).left(d == 1 ? 100000 : 5000);
            exhausted = true;
            continue;
        }
        // If no item opens before this closing tag, the item begins where the last one ended. In
        // "<item>a</item>b</item>" the second item is therefore "b</item>".
        qsizetype start = findOpening(masked, itemOpen, from);
        if (start < 0 || start > close)
            start = from;
        const QString item = buffer.mid(start, close + closeLength - start);
        // Moving past the closing tag makes each round use up text, so no item is read twice.
        from = close + closeLength;

        FeedItem read;
        if (has(item, "</TITLE"))
            read.title = between(item, "title");
        // The item is masked again by itself, since a comment or CDATA section may be cut off at
        // its end and then hides something else than in the whole document.
        const QString maskedItem = searchable(item);
        const char *idTag = atom ? "id" : "guid";
        const qsizetype idOpen = findOpening(maskedItem, atom ? "<ID" : "<GUID");
        // The closing tag must come after the opening one. White space around the id is dropped,
        // so "<guid> g2 </guid>" is known as g2.
        if (idOpen >= 0 && findClosing(maskedItem, atom ? "</ID" : "</GUID", idOpen) >= 0)
            read.id = between(item, idTag).trimmed();
        // Stays without a value when the item has no link element, which differs from a link that
        // is present but empty. Both fall back to the title as key, yet only the second sets
        // linked.
        std::optional<QString> link;
        if (atom)
            link = alternateLink(item);
        else if (has(item, "</LINK"))
            link = between(item, "link");
        const QString key = !read.id.isEmpty() ? read.id : link && !link->isEmpty() ? *link
                                                                                   : read.title;
        bool had = false;
        // Key and title must match at the same place in both lists. A known guid with a corrected
        // title is therefore not found and gets marked, and value(j) gives an empty title should
        // the second list be shorter.
        for (qsizetype j = 0; j < earlierKeys.size(); ++j)
            had = had || (earlierKeys[j] == key && earlierTitles.value(j) == read.title);
        const bool changed = compare && !had;
        r.titlesChanged = r.titlesChanged || changed;
        // Both lists grow together, with an empty string for a missing title, or the pairs
        // compared on the next fetch would slip.
        memory.seenKeys.append(key);
        memory.seenTitles.append(read.title);
        // The entry takes the number of items so far as its index, 0 for the first. This has to
        // come before the item is appended below, or each entry would point one item too far.
        r.entries.append({(changed ? Changed : "...") + read.title, r.items.size(), changed});

        // For the summary a description always wins over content:encoded, and in Atom summary wins
        // over content, whatever their lengths. The choice of the longer text concerns body, which
        // itemValues checks.
        if (!atom && has(item, "</DESCRIPTION"))
            read.summary = Written(between(item, "description"));
        else if (!atom && has(item, "</CONTENT:ENCODED"))
            read.summary = Written(between(item, "content:encoded"));
        else if (atom && has(item, "</SUMMARY"))
            read.summary = Written(between(item, "summary"));
        else if (atom && has(item, "</CONTENT"))
            read.summary = Written(between(item, "content"));
        read.linked = link.has_value();
        if (link)
            read.link = *link;
        r.items.append(read);
    }
    r.alert = r.titlesChanged && !memory.channelChanged;
    return r;
}

// The first difference between two parses, or nothing.
QString difference(const FeedParse &a, const FeedParse &b)
{
    // Callers pass the result of ParseFeed first and the literal one second, so in the messages
    // with two numbers the first is ParseFeed's. An empty return means no difference.
    if (a.shape != b.shape)
        return QStringLiteral("shape");
    // The sizes are compared before the loops, which use one index for both lists.
    if (a.entries.size() != b.entries.size())
        return QStringLiteral("entry count %1 / %2").arg(a.entries.size()).arg(b.entries.size());
    for (qsizetype i = 0; i < a.entries.size(); ++i) {
        if (a.entries[i].text != b.entries[i].text || a.entries[i].item != b.entries[i].item ||
            a.entries[i].changed != b.entries[i].changed)
            return QStringLiteral("entry %1").arg(i);
    }
    if (a.items.size() != b.items.size())
        return QStringLiteral("item count %1 / %2").arg(a.items.size()).arg(b.items.size());
    for (qsizetype i = 0; i < a.items.size(); ++i) {
        // Body, dates, enclosures, title format and ttl are not compared here, as literalParse
        // does not fill them; the tables further down test those. An id is compared only through
        // seenKeys.
        if (a.items[i].title != b.items[i].title ||
            a.items[i].description() != b.items[i].description() || a.items[i].link != b.items[i].link)
            return QStringLiteral("item %1").arg(i);
    }
    if (a.memory.seenKeys != b.memory.seenKeys || a.memory.seenTitles != b.memory.seenTitles)
        return QStringLiteral("items seen");
    if (a.channelTitle != b.channelTitle || a.channelDescription != b.channelDescription)
        return QStringLiteral("channel title or description");
    if (a.channelLink != b.channelLink)
        return QStringLiteral("channel link");
    if (a.otherText != b.otherText)
        return QStringLiteral("other text");
    if (a.titlesChanged != b.titlesChanged || a.alert != b.alert)
        return QStringLiteral("alert");
    if (a.memory.channelChanged != b.memory.channelChanged ||
        a.memory.channelTitle != b.memory.channelTitle)
        return QStringLiteral("kept channel");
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
                                       "<guid>g1</guid>",
                                       "<guid> g2 </guid>",
                                       "<guid>",
                                       "</guid>",
                                       "<id>e1</id>",
                                       "<content:encoded><![CDATA[<p>x</p>]]></content:encoded>",
                                       "<title a=\"",
                                       "<link href=\"",
                                       "\""};
    // The choice is small so that titles repeat within a chain. Only then do a channel and its
    // items sometimes stay the same from one parse to the next, which the marks depend on.
    static const QStringList titles = {
        "a", "b", "Hello", "ß", "", "&lt;x&gt;", "<![CDATA[c&amp;]]>"};

    QString text;
    // One document in five starts with nothing, one as Atom, one as RDF, and the remaining two as
    // RSS. Those starting with nothing can still become a feed through the pieces added later.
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
        // Half of the parts are loose pieces; whole entries, whole items and runs of filler share
        // the other half. Entries also turn up in RSS documents and items in Atom ones, where they
        // must not count.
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
        // Two runs in three have 0 to 39 letters and the others 4940 to 5009, so the lengths fall
        // on both sides of 5000.
        case 2:
            // Mostly short, often about the size of the text shown after the last item.
            text +=
                QString(random.bounded(3) ? random.bounded(40) : 4940 + random.bounded(70), u'y');
            break;
        default:
            text += pieces[random.bounded(pieces.size())];
        }
    }
    // No piece closes the channel or the root element, so every document ends as if it had been
    // cut off.
    return text;
}

} // namespace

// The class holds no state. What one parse leaves for the next is passed by hand as ParseMemory,
// so each slot can run alone and in any order.
class TestFeedParser : public QObject
{
    Q_OBJECT

private slots:
    void entriesKeepTheItemOfTheirOwn();
    void marksOverTwoFetches_data();
    void marksOverTwoFetches();
    void itemValues_data();
    void itemValues();
    void agreesOnTagsEndingPastTheirItem_data();
    void agreesOnTagsEndingPastTheirItem();
    void agreesWithTheLiteralReading();
    void joinLines_data();
    void joinLines();
    void tagAcrossLines_data();
    void tagAcrossLines();
    void channelTtl_data();
    void channelTtl();
    void itemsPastTheBound_data();
    void itemsPastTheBound();
};

// The middle item has no title and the last no link, so a parser that skipped either would shift
// the indexes or the kept lists, and one of the comparisons would show it.
void TestFeedParser::entriesKeepTheItemOfTheirOwn()
{
    const QString document =
        rss(QStringLiteral("Slots"),
            item(QStringLiteral("A"), QStringLiteral("a"), QStringLiteral("http://a/")) +
                item(QString(), QStringLiteral("untitled"), QStringLiteral("http://u/")) +
                item(QStringLiteral("C"), QStringLiteral("c")));
    const FeedParse parse = ParseFeed(document, {});

    // An item without a title is listed too: the window names it by its text.
    QCOMPARE(parse.entries.size(), 3);
    // Three dots stand before the title of an unmarked entry. Nothing is marked here because the
    // memory passed in is empty.
    QCOMPARE(parse.entries[0].text, QStringLiteral("...A"));
    QCOMPARE(parse.entries[0].item, 0);
    QCOMPARE(parse.entries[1].text, QStringLiteral("..."));
    QCOMPARE(parse.entries[1].item, 1);
    QCOMPARE(parse.entries[2].text, QStringLiteral("...C"));
    QCOMPARE(parse.entries[2].item, 2);
    QCOMPARE(parse.items[1].title, QString());
    // The description ends with the link after an empty line, or with a note on the next line if
    // the item has none.
    QCOMPARE(parse.items[1].description(), QStringLiteral("untitled") + CrLf + CrLf + "http://u/");
    QCOMPARE(parse.items[2].description(), QStringLiteral("c") + CrLf + "( no link )");
    // No item here has a guid, so the first two are known by link and the last by its title C.
    QCOMPARE(parse.memory.seenKeys, QStringList({"http://a/", "http://u/", "C"}));
    QCOMPARE(parse.memory.seenTitles, QStringList({"A", "", "C"}));
}

using Items = QList<QStringList>; // guid, link, title of each item
// Makes the list storable in a QVariant, which is how Qt Test keeps table cells. The macro
// specializes a template of Qt's and has to stand at global scope, hence the break between the two
// unnamed namespaces.
Q_DECLARE_METATYPE(Items)

namespace {

// Each inner list must hold three strings, as they are read by index; an empty one leaves its
// element out. The channel title is the same for every call, because a second fetch under another
// title would mark nothing.
QString itemsFeed(const Items &items)
{
    QString text;
    for (const QStringList &i : items) {
        text += QStringLiteral("<item>");
        if (!i[0].isEmpty())
            text += "<guid isPermaLink=\"false\">" + i[0] + "</guid>";
        if (!i[1].isEmpty())
            text += "<link>" + i[1] + "</link>";
        if (!i[2].isEmpty())
            text += "<title>" + i[2] + "</title>";
        text += QStringLiteral("<description>d</description></item>");
    }
    return rss(QStringLiteral("Harbour news"), text);
}

} // namespace

void TestFeedParser::marksOverTwoFetches_data()
{
    QTest::addColumn<Items>("first");
    QTest::addColumn<Items>("second");
    QTest::addColumn<QList<bool>>("marks");

    const Items three = {{"", "https://e.org/c", "Gamma"},
                         {"", "https://e.org/b", "Beta"},
                         {"", "https://e.org/a", "Alpha"}};
    QTest::newRow("nothing changed") << three << three << QList<bool>{false, false, false};
    // The old items move down by one place and must stay unmarked, so position cannot be what
    // identifies them.
    QTest::newRow("new item on top marks that one only")
        << three << Items{{"", "https://e.org/d", "Delta"}} + three
        << QList<bool>{true, false, false, false};
    // The link is still known, but not together with this title, so the middle item alone is
    // marked.
    QTest::newRow("title changed in place")
        << three
        << Items{three[0], {"", "https://e.org/b", "Beta, corrected"}, three[2]}
        << QList<bool>{false, true, false};
    // A missing item is no news: nothing is marked and no alert is raised.
    QTest::newRow("item removed") << three << Items{three[0], three[2]}
                                  << QList<bool>{false, false};
    QTest::newRow("reordered") << three << Items{three[2], three[1], three[0]}
                               << QList<bool>{false, false, false};
    // id-1 is known although its link changed. id-2 has the link and title id-1 had before, but
    // its guid is new, so it is marked.
    QTest::newRow("guid wins over a changed link")
        << Items{{"id-1", "https://e.org/1", "One"}}
        << Items{{"id-1", "https://e.org/one?utm=x", "One"}, {"id-2", "https://e.org/1", "One"}}
        << QList<bool>{false, true};
    // With the title as key, Zero is new, while One and Two are found again one place further
    // down.
    QTest::newRow("no guid, no link: the title is the item")
        << Items{{"", "", "One"}, {"", "", "Two"}} << Items{{"", "", "Zero"}, {"", "", "One"},
                                                            {"", "", "Two"}}
        << QList<bool>{true, false, false};
}

void TestFeedParser::marksOverTwoFetches()
{
    QFETCH(Items, first);
    QFETCH(Items, second);
    QFETCH(QList<bool>, marks);

    // The first fetch of a channel marks nothing; the second marks what is new.
    const FeedParse one = ParseFeed(itemsFeed(first), {});
    QVERIFY(!one.alert);
    QVERIFY(std::none_of(one.entries.begin(), one.entries.end(),
                         [](const FeedParse::Entry &e) { return e.changed; }));
    // Handing over the first parse's memory is what makes this a second fetch; with an empty one
    // nothing could be marked.
    const FeedParse two = ParseFeed(itemsFeed(second), one.memory);
    QList<bool> marked;
    for (const FeedParse::Entry &entry : two.entries) {
        marked << entry.changed;
        // The sign in the text and the flag must agree in both directions, so a marked entry
        // without the sign fails as well.
        QCOMPARE(entry.text.startsWith(Changed), entry.changed);
    }
    QCOMPARE(marked, marks);
    QCOMPARE(two.alert, marks.contains(true));
    // Fetched again unchanged, nothing is new.
    const FeedParse three = ParseFeed(itemsFeed(second), two.memory);
    QVERIFY(!three.alert);
}

void TestFeedParser::itemValues_data()
{
    QTest::addColumn<QString>("document");
    QTest::addColumn<QString>("body");
    QTest::addColumn<TextFormat>("bodyFormat");
    QTest::addColumn<TextFormat>("titleFormat");
    QTest::addColumn<QString>("date"); // ISO in UTC, empty when none
    QTest::addColumn<QString>("enclosure"); // url type length, empty when none

    // Entities are decoded once: &amp;amp; becomes &amp;, which belongs to the HTML and stays. RSS
    // does not say what a description holds, so the format is unstated. EST is five hours behind
    // UTC, which turns 08:00 into 13:00.
    QTest::newRow("RSS description, escaped HTML")
        << rss("C", "<item><title>T</title><description>&lt;p&gt;Hi &amp;amp; bye&lt;/p&gt;"
                    "</description><pubDate>Tue, 01 Dec 2026 08:00:00 EST</pubDate></item>")
        << "<p>Hi &amp; bye</p>" << TextFormat::Unstated << TextFormat::Unstated
        << "2026-12-01T13:00:00Z" << "";
    // The encoded content is longer than "Short" and becomes the body, known to be HTML. 08:00 at
    // +01:00 is 07:00 in UTC. The enclosure's attributes are found by name, as length stands
    // before type here.
    QTest::newRow("content:encoded when longer, dc:date, enclosure")
        << rss("C", "<item><title>T</title><description>Short</description>"
                    "<content:encoded><![CDATA[<p>The whole <b>article</b></p>]]>"
                    "</content:encoded><dc:date>2026-12-01T08:00:00+01:00</dc:date>"
                    "<enclosure url=\"https://e.org/1.mp3\" length=\"48213512\" "
                    "type=\"audio/mpeg\"/></item>")
        << "<p>The whole <b>article</b></p>" << TextFormat::Html << TextFormat::Unstated
        << "2026-12-01T07:00:00Z" << "https://e.org/1.mp3 audio/mpeg 48213512";
    // Length decides, not the element: 20 characters win over 5, and the format goes with the text
    // chosen.
    QTest::newRow("description when content:encoded is shorter")
        << rss("C", "<item><title>T</title><description>A longer description</description>"
                    "<content:encoded>Short</content:encoded></item>")
        << "A longer description" << TextFormat::Unstated << TextFormat::Unstated << ""
        << "";
    QTest::newRow("content:encoded alone")
        << rss("C", "<item><title>T</title><content:encoded>&lt;p&gt;x&lt;/p&gt;"
                    "</content:encoded></item>")
        << "<p>x</p>" << TextFormat::Html << TextFormat::Unstated << "" << "";
    // Content is taken over the shorter summary and published over the later updated. The
    // enclosure link becomes the file, not the alternate one, and its missing length is given as
    // -1.
    QTest::newRow("Atom html title and content, published, enclosure link")
        << "<feed xmlns=\"http://www.w3.org/2005/Atom\"><title>F</title><entry>"
           "<title type=\"html\">&lt;b&gt;Big&lt;/b&gt;</title><summary>s</summary>"
           "<content type=\"html\">&lt;p&gt;Long text&lt;/p&gt;</content>"
           "<updated>2026-12-02T10:00:00Z</updated><published>2026-12-01T10:00:00Z</published>"
           "<link rel=\"alternate\" href=\"https://e.org/p\"/>"
           "<link rel=\"enclosure\" href=\"https://e.org/v.ogg\" type=\"audio/ogg\"/>"
           "</entry></feed>"
        << "<p>Long text</p>" << TextFormat::Html << TextFormat::Html << "2026-12-01T10:00:00Z"
        << "https://e.org/v.ogg audio/ogg -1";
    // The xhtml content is markup already, so its &amp; is not decoded. The title names no type,
    // which in Atom means plain text: its &lt; is decoded and is no tag. Without published,
    // updated gives the date.
    QTest::newRow("Atom xhtml content, text title, updated only")
        << "<feed xmlns=\"http://www.w3.org/2005/Atom\"><title>F</title><entry>"
           "<title>a &lt; b</title><content type=\"xhtml\"><div "
           "xmlns=\"http://www.w3.org/1999/xhtml\"><p>x &amp; y</p></div></content>"
           "<updated>2026-12-02T10:00:00Z</updated></entry></feed>"
        << "<div xmlns=\"http://www.w3.org/1999/xhtml\"><p>x &amp; y</p></div>"
        << TextFormat::Html << TextFormat::Plain << "2026-12-02T10:00:00Z" << "";
    // The decoded "<b>" is plain text and must not be taken for markup later. A date that cannot
    // be read counts as none and does not spoil the item.
    QTest::newRow("Atom text summary, bad date")
        << "<feed xmlns=\"http://www.w3.org/2005/Atom\"><title>F</title><entry><title>t</title>"
           "<summary>&lt;b&gt; stays</summary><updated>soon</updated></entry></feed>"
        << "<b> stays" << TextFormat::Plain << TextFormat::Plain << "" << "";
}

void TestFeedParser::itemValues()
{
    QFETCH(QString, document);
    QFETCH(QString, body);
    QFETCH(TextFormat, bodyFormat);
    QFETCH(TextFormat, titleFormat);
    QFETCH(QString, date);
    QFETCH(QString, enclosure);

    const FeedParse parse = ParseFeed(document, {});
    // A failed QCOMPARE leaves the function, so first() below is never called on an empty list.
    QCOMPARE(parse.items.size(), 1);
    const FeedItem &item = parse.items.first();
    QCOMPARE(item.body.text(), body);
    QCOMPARE(item.body.format(), bodyFormat);
    QCOMPARE(item.titleFormat, titleFormat);
    // Dates are compared in UTC, so the offset written in the feed does not matter, and an invalid
    // date becomes the table's empty string.
    QCOMPARE(item.published().isValid() ? item.published().toUTC().toString(Qt::ISODate)
                                        : QString(),
             date);
    const auto file = item.file();
    QCOMPARE(file ? QStringLiteral("%1 %2 %3").arg(file->url, file->type).arg(file->length)
                  : QString(),
             enclosure);
}

// An opening tag whose ">" stands in a quoted value that runs past the end of the header or
// the item is no opening tag there.
void TestFeedParser::agreesOnTagsEndingPastTheirItem_data()
{
    QTest::addColumn<QString>("document");
    // The first closing tag stands inside the quotes and ends the item there, with its title tag
    // still open. What follows up to the next closing tag forms a second item without an opening
    // tag, and the one titled y is the third.
    QTest::newRow("item") << "<rss><channel><title>C</title><item><title a=\"</item>\">x</title>"
                             "</item><item><title>y</title><title a=\"\">z</title></item>"
                             "</channel></rss>";
    // The quote after html is still open where the header stops at the entry, so the link has no
    // end inside the header and must not be read from the text behind it.
    QTest::newRow("atom header") << "<feed xmlns=\"http://www.w3.org/2005/Atom\"><title>F</title>"
                                    "<link href=\"http://e.ex type=\"html\">t<entry><link "
                                    "href=\"r\"/><title>v1</title></entry></feed>";
    // The quote is never closed, so the first title tag has no end. Both parsers must treat the
    // title tag inside it alike.
    QTest::newRow("second opening tag inside the quote")
        << "<rss><channel><item><title a=\"<title>x</title></item></channel></rss>";
}

// The table holds no expected values; they come from literalParse, and a failure prints the name
// of the field that differs.
void TestFeedParser::agreesOnTagsEndingPastTheirItem()
{
    QFETCH(QString, document);
    const FeedParse a = ParseFeed(document, {});
    const FeedParse b = literalParse(document, {});
    const QString diff = difference(a, b);
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
}

void TestFeedParser::agreesWithTheLiteralReading()
{
    // Chains of parses, each starting from what the one before kept, so marks, flags and
    // kept titles carry over.
    QRandomGenerator random(20240601);
    for (int chain = 0; chain < 300; ++chain) {
        // Each parser keeps its own memory. If they shared one, a mistake in what ParseFeed keeps
        // would be passed to both and would not show in the next parse.
        ParseMemory fast;
        ParseMemory literal;
        for (int parse = 0; parse < 3; ++parse) {
            const QString document = randomDocument(random);
            const FeedParse a = ParseFeed(document, fast);
            const FeedParse b = literalParse(document, literal);
            fast = a.memory;
            literal = b.memory;
            const QString diff = difference(a, b);
            // The last two texts are put in by one call of arg, so a percent sign with a digit in
            // the first is not taken for a place to fill. The document is cut at 2000 characters
            // to keep the message readable.
            if (!diff.isEmpty())
                QFAIL(qPrintable(QStringLiteral("chain %1, parse %2: %3 differs in\n%4")
                                     .arg(chain)
                                     .arg(parse)
                                     .arg(diff, document.left(2000))));
        }
    }
}

// The answer's lines are joined as they always were, but for a break inside a tag, which
// separates the tag's name and attributes.
void TestFeedParser::joinLines_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("joined");

    // Outside tags a break is dropped and nothing takes its place, so "Line" and "break" in the
    // next row become one word.
    QTest::newRow("between tags") << "<rss>\r\n<channel>\n<title>T</title>\r\n"
                                  << "<rss><channel><title>T</title>";
    QTest::newRow("in text") << "<title>Line\r\nbreak</title>" << "<title>Linebreak</title>";
    QTest::newRow("after a tag's name") << "<enclosure\nurl=\"u\"/>" << "<enclosure url=\"u\"/>";
    // CR LF counts as one break. A space for each character would give two.
    QTest::newRow("CR LF between attributes, one space")
        << "<enclosure url=\"u\"\r\nlength=\"5\"/>" << "<enclosure url=\"u\" length=\"5\"/>";
    // A break after a space adds none. The three spaces expected are the one before the break and
    // the two after it.
    QTest::newRow("after a space") << "<link \n  href=\"h\">" << "<link   href=\"h\">";
    QTest::newRow("closing tag") << "</title\n>x\ny" << "</title >xy";
    QTest::newRow("declaration") << "<?xml version=\"1.0\"\nencoding=\"UTF-8\"?>\n<rss>"
                                 << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><rss>";
    // CDATA opens with "<" but holds text, so its breaks are dropped without a space, as are those
    // of the comment in the next row.
    QTest::newRow("CDATA") << "<description><![CDATA[one\r\ntwo]]></description>"
                           << "<description><![CDATA[onetwo]]></description>";
    QTest::newRow("comment") << "<!-- one\ntwo -->\n<rss>" << "<!-- onetwo --><rss>";
    // A "<" with no name after it starts no tag, so this break gets no space.
    QTest::newRow("a lone <") << "a <\nb" << "a <b";
    QTest::newRow("breaks only") << "\r\n\n\r" << "";
}

void TestFeedParser::joinLines()
{
    QFETCH(QString, text);
    QFETCH(QString, joined);
    QCOMPARE(JoinLines(text), joined);
}

void TestFeedParser::tagAcrossLines_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("enclosure"); // url type length

    // Joined without a space, the tag would be named enclosureurl and the file would be lost.
    QTest::newRow("enclosure, url on the next line")
        << "<item><title>Episode 1</title><enclosure\nurl=\"https://e.org/1.mp3\" "
           "length=\"12\" type=\"audio/mpeg\"/></item>"
        << "Episode 1" << "https://e.org/1.mp3 audio/mpeg 12";
    QTest::newRow("enclosure, an attribute a line")
        << "<item><title>Episode 2</title>\r\n<enclosure\r\n  url=\"https://e.org/2.mp3\"\r\n"
           "  length=\"34\"\r\n  type=\"audio/mpeg\" />\r\n</item>"
        << "Episode 2" << "https://e.org/2.mp3 audio/mpeg 34";
    // The break in the tag becomes a space and the one in the text vanishes, so the title is
    // Episode3.
    QTest::newRow("title tag across lines, its text joined")
        << "<item><title\ntype=\"text\">Episode\n3</title></item>" << "Episode3" << "";
}

void TestFeedParser::tagAcrossLines()
{
    QFETCH(QString, item);
    QFETCH(QString, title);
    QFETCH(QString, enclosure);

    // The whole document goes through JoinLines before it is parsed, since ParseFeed is given
    // joined text.
    const FeedParse parse = ParseFeed(JoinLines(rss(QStringLiteral("Talk"), item)), {});
    QCOMPARE(parse.items.size(), 1);
    QCOMPARE(parse.items[0].title, title);
    const auto file = parse.items[0].file();
    QCOMPARE(file ? QStringLiteral("%1 %2 %3").arg(file->url, file->type).arg(file->length)
                  : QString(),
             enclosure);
}

void TestFeedParser::channelTtl_data()
{
    QTest::addColumn<QString>("header");
    QTest::addColumn<QString>("items");
    QTest::addColumn<int>("minutes"); // -1 for none

    const QString plain = item(QStringLiteral("A"));
    QTest::newRow("minutes") << QStringLiteral("<ttl>60</ttl>") << plain << 60;
    // Case of the tag and spaces around the number do not matter.
    QTest::newRow("upper case, spaced") << QStringLiteral("<TTL> 90 </TTL>") << plain << 90;
    QTest::newRow("none") << QString() << plain << -1;
    QTest::newRow("no number") << QStringLiteral("<ttl>soon</ttl>") << plain << -1;
    // Zero is treated as no value, just like text that is no number.
    QTest::newRow("zero") << QStringLiteral("<ttl>0</ttl>") << plain << -1;
    // An element without its closing tag is not read, even though a number follows it.
    QTest::newRow("unclosed") << QStringLiteral("<ttl>60") << plain << -1;
    // Only the header counts; a ttl inside an item must not become the channel's.
    QTest::newRow("in an item") << QString() << QStringLiteral("<item><ttl>5</ttl></item>") << -1;
}

void TestFeedParser::channelTtl()
{
    QFETCH(QString, header);
    QFETCH(QString, items);
    QFETCH(int, minutes);

    // The document is put together by hand because the ttl has to stand after the channel title
    // and before the first item.
    const FeedParse parse = ParseFeed(
        QStringLiteral("<rss version=\"2.0\"><channel><title>Tides</title>") + header + items +
            QStringLiteral("</channel></rss>"),
        {});
    QCOMPARE(parse.shape, FeedParse::Shape::Channel);
    // The table column is a plain int, so -1 is turned into an empty optional before comparing.
    QCOMPARE(parse.ttlMinutes, minutes < 0 ? std::nullopt : std::optional(minutes));
}

void TestFeedParser::itemsPastTheBound_data()
{
    QTest::addColumn<int>("items");
    QTest::addColumn<int>("most");
    QTest::addColumn<int>("read");

    QTest::newRow("a podcast of 730 episodes, listed") << 730 << ListedItems << 500;
    // A bound above the number of items leaves nothing out, so all 730 are read.
    QTest::newRow("the same, followed") << 730 << 10000 << 730;
    // At 500 items none is left out and at 501 exactly one, which would show a bound that is off
    // by one.
    QTest::newRow("exactly the bound") << 500 << ListedItems << 500;
    QTest::newRow("one past it") << 501 << ListedItems << 500;
}

// The items past the bound are not read but counted, so that the reader can say so.
void TestFeedParser::itemsPastTheBound()
{
    QFETCH(int, items);
    QFETCH(int, most);
    QFETCH(int, read);
    QString all;
    for (int i = 0; i < items; ++i)
        all += item(QStringLiteral("Episode %1").arg(i), QStringLiteral("notes"));
    // The bound is the last argument; the memory is empty, as marks play no part here.
    const FeedParse parse = ParseFeed(rss(QStringLiteral("Long show"), all), {}, {}, most);
    QCOMPARE(parse.items.size(), read);
    QCOMPARE(parse.entries.size(), read);
    // For 730 items and a bound of 500 this expects 230.
    QCOMPARE(parse.itemsLeftOut, items - read);
    // Titles count from 0, so after 500 items the last is Episode 499. This also shows that the
    // first items of the document are the ones kept.
    QCOMPARE(parse.items.last().title, QStringLiteral("Episode %1").arg(read - 1));
}

// Runs the tests with a QCoreApplication and no GUI, so no display is needed. The moc file is
// included below because the class with Q_OBJECT is declared in a source file and not in a header.
QTEST_GUILESS_MAIN(TestFeedParser)
#include "tst_feedparser.moc"
