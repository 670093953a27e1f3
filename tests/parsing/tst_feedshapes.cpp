// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds in the shapes sites write them, read as an XML reader reads them.

#include "core/textops.h"
#include "parsing/feedparser.h"
#include "parsing/responsedecoder.h"
#include "xmlreference.h"

#include <QFile>
#include <QtTest>

namespace {

// Descriptions are expected with Windows line ends, so the texts below are built with this
// constant; a bare \n in its place would fail the comparisons.
const QString CrLf = QStringLiteral("\r\n");

// A missing file ends the whole run. An empty array returned instead would surface later as a
// puzzling difference in titles or counts.
QByteArray fixture(const QString &name)
{
    // The directory macro must expand to a string literal, because the compiler joins it with the
    // slash before QStringLiteral sees it.
    QFile file(QStringLiteral(WIRELARK_FIXTURES "/") + name);
    // Opened without the Text flag, so line ends and non-ASCII bytes reach the decoder just as
    // they are stored.
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return file.readAll();
}

// The text the reader hands the parser: the body, decoded as its head and its XML declaration
// say, its lines joined.
QString captured(const QByteArray &response)
{
    // A view, not a copy: the head and body cut from it below point into the response, which must
    // outlive them.
    const QByteArrayView all(response);
    // A response that opens with a status line is split after its head. A bare XML document has no
    // head, so the body starts at 0 and the decoder gets an empty head. A negative result has to
    // be caught before the cuts below, which need an offset inside the data.
    const qsizetype bodyStart = all.startsWith("HTTP/") ? HeaderBlockEnd(all) : 0;
    if (bodyStart < 0)
        qFatal("a fixture's head never ends");
    ResponseDecoder decoder;
    return JoinLines(decoder.decodeAnswer(all.first(bodyStart), all.sliced(bodyStart)));
}

// Entries come back in the parser's order. Their texts carry the leading "..." that the expected
// lists repeat.
QStringList titles(const FeedParse &parse)
{
    QStringList list;
    for (const FeedParse::Entry &entry : parse.entries)
        list << entry.text;
    return list;
}

// A podcast whose every episode carries its full show notes.
QByteArray longItems(int items, int contentLength)
{
    QByteArray feed = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\" "
                      "xmlns:content=\"http://purl.org/rss/1.0/modules/content/\">\n<channel>\n"
                      "<title>Long Talk</title>\n<link>https://talk.example/</link>\n"
                      "<description>Hours of it</description>\n";
    // The cut may fall in the middle of a tag or an entity. That does no harm, because the notes
    // go inside a CDATA section, where an XML reader sees neither.
    const QByteArray notes = QByteArray("<p>We talk &amp; talk about <b>things</b>.</p>\n")
                                 .repeated(contentLength / 48 + 1)
                                 .left(contentLength);
    for (int i = 1; i <= items; ++i) {
        // The number goes into the title, the link, the description and the enclosure, so no two
        // items are alike.
        const QByteArray n = QByteArray::number(i);
        feed += "<item>\n<title>Episode " + n + "</title>\n<link>https://talk.example/" + n +
                "</link>\n<description>Episode " + n +
                " &#8211; notes inside</description>\n<content:encoded><![CDATA[" + notes +
                "]]></content:encoded>\n<enclosure url=\"https://talk.example/" + n +
                ".mp3\" length=\"1\" type=\"audio/mpeg\"/>\n</item>\n";
    }
    return feed + "</channel>\n</rss>\n";
}

} // namespace

// Runs feeds through the response decoder and ParseFeed and checks the result in two ways. The
// table-driven test sets the parse beside what an XML reader finds in the same document, and the
// other tests spell out the titles, links and descriptions expected of one fixture. Qt Test calls
// the slot ending in _data first and then runs its partner once per row. The tests share no state,
// so their order does not matter.
class TestFeedShapes : public QObject
{
    Q_OBJECT

private slots:
    void listsWhatAnXmlReaderFinds_data();
    void listsWhatAnXmlReaderFinds();
    void blogEngineFeed();
    void rdfWithImageAndItemsList();
    void atomFeed();
    void latin1FeedWithTheCharsetOnlyInTheHeader();
};

void TestFeedShapes::listsWhatAnXmlReaderFinds_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<int>("entries");

    QTest::newRow("blog engine") << fixture(QStringLiteral("blog.xml")) << 5;
    QTest::newRow("rdf") << fixture(QStringLiteral("rdf.xml")) << 3;
    QTest::newRow("atom") << fixture(QStringLiteral("atom.xml")) << 3;
    QTest::newRow("items of 20 KB each") << longItems(40, 20 * 1024) << 40;
    // The expected number counts entries, not items: 730 go in and 500 come out, so this row holds
    // the parser to its limit, while the 40 items above stay below it.
    QTest::newRow("730 episodes") << longItems(730, 600) << 500;
}

void TestFeedShapes::listsWhatAnXmlReaderFinds()
{
    QFETCH(QByteArray, document);
    QFETCH(int, entries);

    // The XML reader gets the raw bytes and the parser gets decoded text, so the rows are bare
    // documents without an HTTP head.
    const XmlReference reference = ReadWithXmlReader(document);
    const FeedParse parse = ParseFeed(captured(document), {});
    // The count comes from the table rather than from the reference. If reader and parser both
    // found nothing they would agree, and this check would still fail.
    QCOMPARE(parse.entries.size(), entries);
    const QString difference = DifferenceFromReference(reference, parse);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void TestFeedShapes::blogEngineFeed()
{
    const FeedParse parse = ParseFeed(captured(fixture(QStringLiteral("blog.xml"))), {});
    QCOMPARE(titles(parse),
             QStringList({QStringLiteral("...Why the beans didn\u2019t climb"),
                          "...Compost: hot, cold & in-between",
                          "...Seed swap at the <village hall>", "...Tomatoes & <peppers>",
                          QStringLiteral("...\u201cFrost tonight\u201d, they said")}));
    // The channel's title is expected in capitals, while the entries above keep their own case.
    QCOMPARE(*parse.channelTitle, QStringLiteral("NOTES FROM THE ALLOTMENT"));
    QCOMPARE(*parse.channelLink, QStringLiteral("https://allotment.example"));
    QCOMPARE(*parse.channelDescription, QStringLiteral("Growing things, mostly beans & patience"));
    // The link reaches the browser whole, and a section's markup is shown as written.
    const QString link = QStringLiteral("https://allotment.example/2026/12/"
                                        "why-the-beans-didnt-climb/?utm_source=rss&utm_medium=rss");
    QCOMPARE(parse.items[0].link, link);
    // Two line ends put an empty line between the text and the link. The &amp; inside the markup
    // stays encoded, but the link has plain ampersands.
    QCOMPARE(parse.items[0].description(),
             "<p>Three weeks of rain &amp; no sun. The poles stood empty.</p>" + CrLf + CrLf +
                 link);
}

void TestFeedShapes::rdfWithImageAndItemsList()
{
    const FeedParse parse = ParseFeed(captured(fixture(QStringLiteral("rdf.xml"))), {});
    // Neither the image nor the items list nor the search box makes an entry.
    QCOMPARE(titles(parse),
             QStringList({"...Road closed on Mill Lane", "...Carol singers & mince pies",
                          "...Lost: one tabby cat"}));
    QCOMPARE(*parse.channelLink, QStringLiteral("https://town.example/"));
    QCOMPARE(parse.items[0].link, QStringLiteral("https://town.example/notice/1"));
    QCOMPARE(parse.items[1].link,
             QStringLiteral("https://town.example/notice/2?when=eve&where=green"));
    // Far fewer than 499 items: the later passes leave the box empty.
    QCOMPARE(parse.otherText, QString());
}

void TestFeedShapes::atomFeed()
{
    const FeedParse parse = ParseFeed(captured(fixture(QStringLiteral("atom.xml"))), {});
    // The capitals take in the reference too. XML names are case-sensitive, so &AMP; is no
    // predefined entity and stays as text.
    QCOMPARE(*parse.channelTitle, QStringLiteral("RELEASE NOTES FROM LOOM &AMP; FRIENDS"));
    QCOMPARE(*parse.channelDescription, QStringLiteral("What changed in loom"));
    QCOMPARE(*parse.channelLink, QStringLiteral("https://code.example/loom/releases"));
    QCOMPARE(titles(parse),
             QStringList({"...v2.1.0 <stable>", "...v2.1.0-rc.2", "...Don&#8217;t use v2.0.3"}));
    QCOMPARE(parse.items[0].link, QStringLiteral("https://code.example/loom/releases/tag/v2.1.0"));
    QCOMPARE(parse.items[0].description(), "<p>Faster &amp; smaller.</p>" + CrLf + CrLf +
                                             "https://code.example/loom/releases/tag/v2.1.0");
    // Without a summary the content stands in.
    QVERIFY(parse.items[1].description().startsWith(QStringLiteral("<ul><li>Fixes</li></ul>\r\n")));
    QCOMPARE(parse.shape, FeedParse::Shape::Channel);
    QVERIFY(!parse.alert);

    // XHTML content is kept as written when it is all there is.
    const QString entry = QStringLiteral(
        "<feed xmlns=\"http://www.w3.org/2005/Atom\"><title>X</title><entry><title>T</title>"
        "<content type=\"xhtml\"><div xmlns=\"http://www.w3.org/1999/xhtml\">a &amp; "
        "<b>b</b></div></content></entry></feed>");
    // This text goes straight to the parser, without decoding or joining of lines. With no link in
    // the entry, the placeholder follows after one line end, where a real link has an empty line
    // before it.
    const FeedParse xhtml = ParseFeed(entry, {});
    QCOMPARE(xhtml.items[0].description(),
             "<div xmlns=\"http://www.w3.org/1999/xhtml\">a &amp; <b>b</b></div>" + CrLf +
                 "( no link )");

    // A feed element outside the Atom namespace is no feed.
    const FeedParse none =
        ParseFeed(QStringLiteral("<feed><entry><title>T</title></entry></feed>"), {});
    // The shape tells a document that is no feed from a feed that merely has no entries.
    QCOMPARE(none.shape, FeedParse::Shape::NoFeed);
    QVERIFY(none.entries.isEmpty());
}

void TestFeedShapes::latin1FeedWithTheCharsetOnlyInTheHeader()
{
    // This fixture brings its own HTTP head, which captured() hands to the decoder. In Latin-1 the
    // letter ñ is the single byte F1, which UTF-8 would take for the start of a longer sequence,
    // so a wrong charset shows in the first title.
    const FeedParse parse = ParseFeed(captured(fixture(QStringLiteral("latin1.http"))), {});
    QCOMPARE(titles(parse),
             QStringList({QStringLiteral("...La cosecha de casta\u00f1as, la mejor en a\u00f1os"),
                          QStringLiteral("...\u201cNo hay nieve\u201d, dice el alcalde")}));
    QCOMPARE(parse.items[0].description(), QStringLiteral("Los productores est\u00e1n contentos.") +
                                             CrLf + CrLf + "https://diario.example/castanas");
}

QTEST_APPLESS_MAIN(TestFeedShapes)
#include "tst_feedshapes.moc"
