// SPDX-License-Identifier: GPL-3.0-or-later
// Reading the OPML files readers export, and writing one that reads back the same.

#include "parsing/opml.h"

#include <QtTest>

namespace {

// One outline a line: title | address | site | group.
QString shown(const QList<OpmlOutline> &outlines)
{
    QStringList lines;
    for (const OpmlOutline &o : outlines)
        lines << QStringList{o.title, o.address, o.siteLink, o.group}.join(QLatin1String(" | "));
    return lines.join(u'\n');
}

QByteArray opml(const QByteArray &body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<opml version=\"2.0\">\n"
           "<head><title>Subscriptions</title></head>\n<body>\n" +
           body + "</body>\n</opml>\n";
}

QByteArray feedOutline(int n)
{
    return QStringLiteral("<outline type=\"rss\" text=\"Feed %1\" xmlUrl=\"https://news%1.example/"
                          "feed.xml\" htmlUrl=\"https://news%1.example/\"/>\n")
        .arg(n)
        .toUtf8();
}

} // namespace

// Reads OPML documents with ReadOpml() and writes them with WriteOpml(), comparing outlines
// through the text that shown() makes of them. Qt Test runs each slot that has a _data partner
// once for every row of that partner's table, and QFETCH picks the values by column name, so names
// and types must agree between the two. Accepted documents, refused ones, the exact bytes written,
// a write followed by a read, and very large input each have their own slot.
class TestOpml : public QObject
{
    Q_OBJECT

private slots:
    void read_data();
    void read();
    void refuse_data();
    void refuse();
    void write();
    void roundTrip_data();
    void roundTrip();
    void large_data();
    void large();
};

void TestOpml::read_data()
{
    QTest::addColumn<QByteArray>("document");
    // The expected text in the format of shown(), one line for each feed in the order read.
    QTest::addColumn<QString>("outlines");

    // Ferries follows the closed folder and must have an empty group again. Tides has only a text
    // attribute, which then serves as the title, and &amp;amp; in an address comes back as a plain
    // ampersand.
    QTest::newRow("feeds outside and inside folders, in document order")
        << opml("<outline type=\"rss\" text=\"Harbour news\" title=\"Harbour news\" "
                "xmlUrl=\"https://harbour.example/rss\" htmlUrl=\"https://harbour.example/\"/>\n"
                "<outline text=\"Science\" title=\"Science\">\n"
                "  <outline type=\"rss\" text=\"Tides\" xmlUrl=\"http://tides.example/atom.xml\"/>\n"
                "  <outline type=\"rss\" text=\"Stars &amp; planets\" "
                "xmlUrl=\"https://stars.example/feed?x=1&amp;y=2\"/>\n"
                "</outline>\n"
                "<outline type=\"rss\" text=\"Ferries\" xmlUrl=\"https://ferries.example/feed\"/>\n")
        << "Harbour news | https://harbour.example/rss | https://harbour.example/ | \n"
           "Tides | http://tides.example/atom.xml |  | Science\n"
           "Stars & planets | https://stars.example/feed?x=1&y=2 |  | Science\n"
           "Ferries | https://ferries.example/feed |  | ";
    // The title attribute alone is enough for a title, xmlURL and htmlurl are found whatever their
    // case, and the spaces around the address are trimmed off.
    QTest::newRow("OPML 1.0, title without text, attribute names in other cases")
        << QByteArray("<?xml version=\"1.0\"?><opml version=\"1.0\"><head/><body>"
                      "<outline title=\"Quay\" type=\"rss\" xmlURL=\" https://quay.example/rss \" "
                      "htmlurl=\"https://quay.example\"/></body></opml>")
        << "Quay | https://quay.example/rss | https://quay.example | ";
    // Phones comes after the inner folder has closed, so its path must shrink back from "Tech /
    // Linux" to "Tech". The second Linux folder shows that the path is built from the enclosing
    // folders, not from the name alone.
    QTest::newRow("folders inside folders keep their path")
        << opml("<outline text=\"Tech\"><outline text=\"Linux\">"
                "<outline text=\"Kernel\" xmlUrl=\"https://kernel.example/feed\"/></outline>"
                "<outline text=\"Phones\" xmlUrl=\"https://phones.example/feed\"/></outline>"
                "<outline text=\"Home\"><outline text=\"Linux\">"
                "<outline text=\"Desk\" xmlUrl=\"https://desk.example/feed\"/></outline></outline>")
        << "Kernel | https://kernel.example/feed |  | Tech / Linux\n"
           "Phones | https://phones.example/feed |  | Tech\n"
           "Desk | https://desk.example/feed |  | Home / Linux";
    // The repeat sits in another folder and has another title, yet only its address counts. It is
    // dropped without an error, and the Work folder adds nothing.
    QTest::newRow("an address twice: the first kept")
        << opml("<outline text=\"A\" xmlUrl=\"https://a.example/feed\"/>"
                "<outline text=\"Work\"><outline text=\"A again\" "
                "xmlUrl=\"https://a.example/feed\"/></outline>")
        << "A | https://a.example/feed |  | ";
    // An empty xmlUrl counts as none, so "Folder" is a folder and gives B its group. The link has
    // its address in url, not xmlUrl, and so is no feed.
    QTest::newRow("separators, notes, links and empty folders passed over")
        << opml("<outline text=\"----\"/><outline text=\"Empty\"></outline>"
                "<outline type=\"link\" text=\"Blog roll\" url=\"https://roll.example/\"/>"
                "<outline text=\"Folder\" xmlUrl=\"\"><outline text=\"B\" "
                "xmlUrl=\"https://b.example/rss\"/></outline>")
        << "B | https://b.example/rss |  | Folder";
    // Both forms are accepted and kept as written, with no rewriting to http or https.
    QTest::newRow("a browser's feed: forms")
        << opml("<outline text=\"C\" xmlUrl=\"feed://c.example/rss\"/>"
                "<outline text=\"D\" xmlUrl=\"feed:https://d.example/rss\"/>")
        << "C | feed://c.example/rss |  | \nD | feed:https://d.example/rss |  | ";
    // The feed keeps an empty title when read; its address is not put in its place. The nameless
    // folder adds no part to the path, so the group is empty too.
    QTest::newRow("an untitled feed, and a folder without a title")
        << opml("<outline><outline xmlUrl=\"https://e.example/rss\"/></outline>")
        << " | https://e.example/rss |  | ";
    // A document without feeds is still a good one: read() checks ok() before it compares the
    // empty text.
    QTest::newRow("no feeds at all") << opml("") << "";
}

void TestOpml::read()
{
    QFETCH(QByteArray, document);
    QFETCH(QString, outlines);
    const OpmlRead read = ReadOpml(document);
    QVERIFY2(read.ok(), qPrintable(read.error));
    QCOMPARE(shown(read.outlines), outlines);
}

void TestOpml::refuse_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("error"); // the start of it

    QTest::newRow("not well formed")
        << opml("<outline text=\"A\" xmlUrl=\"https://a.example/feed\"/>\n"
                "<outline text=\"B\" xmlUrl=\"https://b.example/feed\">\n")
        << "line 7: ";
    QTest::newRow("cut short") << QByteArray("<opml><body>\n<outline text=\"A\" xmlU") << "line 2: ";
    QTest::newRow("empty file") << QByteArray() << "line 1: ";
    QTest::newRow("a feed, not OPML")
        << QByteArray("<?xml version=\"1.0\"?>\n<rss version=\"2.0\"><channel/></rss>")
        << "line 2: this is not an OPML file: it starts with <rss>";
    QTest::newRow("no body")
        << QByteArray("<opml version=\"2.0\">\n<head><title>x</title></head>\n</opml>")
        << "line 3: the OPML file has no <body>";
    // The one address row that gives the whole message, with the outline's title and address in
    // it; the address rows below check just its beginning.
    QTest::newRow("an ftp address")
        << opml("<outline text=\"Old\" xmlUrl=\"ftp://old.example/feed\"/>\n")
        << "line 5: the outline \"Old\" has the address \"ftp://old.example/feed\", which is not "
           "an http, https or feed: address";
    QTest::newRow("a script address")
        << opml("\n<outline text=\"X\" xmlUrl=\"javascript:alert(1)\"/>\n") << "line 6: the outline \"X\"";
    QTest::newRow("a file address") << opml("<outline text=\"F\" xmlUrl=\"file:///etc/passwd\"/>")
                                    << "line 5: the outline \"F\"";
    QTest::newRow("a relative address") << opml("<outline text=\"R\" xmlUrl=\"/feed.xml\"/>")
                                        << "line 5: the outline \"R\"";
    QTest::newRow("billion laughs")
        << QByteArray("<?xml version=\"1.0\"?>\n<!DOCTYPE opml [\n<!ENTITY a \"aaaaaaaaaa\">\n"
                      "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">\n"
                      "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">\n"
                      "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">\n"
                      "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">\n"
                      "<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">\n"
                      "<!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\">\n"
                      "<!ENTITY h \"&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;\">\n"
                      "<!ENTITY i \"&h;&h;&h;&h;&h;&h;&h;&h;&h;&h;\">\n]>\n"
                      "<opml><body>\n<outline text=\"&i;\" xmlUrl=\"https://l.example/\"/>"
                      "</body></opml>")
        << "line 14: ";
    QTest::newRow("an external entity, never fetched")
        << QByteArray("<?xml version=\"1.0\"?>\n<!DOCTYPE opml [<!ENTITY x SYSTEM "
                      "\"file:///etc/passwd\">]>\n<opml><body><outline text=\"&x;F\" "
                      "xmlUrl=\"https://f.example/rss\"/></body></opml>")
        << "line 3: ";
    QByteArray deep;
    for (int i = 0; i < 65; ++i)
        deep += "<outline text=\"f\">";
    deep += "\n<outline text=\"G\" xmlUrl=\"https://g.example/feed\"/>";
    for (int i = 0; i < 65; ++i)
        deep += "</outline>";
    QTest::newRow("folders 65 deep") << opml(deep) << "line 5: folders are nested more than 64 deep";
}

void TestOpml::refuse()
{
    QFETCH(QByteArray, document);
    QFETCH(QString, error);
    const OpmlRead read = ReadOpml(document);
    QVERIFY(!read.ok());
    QVERIFY2(read.error.startsWith(error), qPrintable(read.error));
    // A refused file gives no partial list, even when sound feeds came before the error, as feed A
    // does in the first row.
    QVERIFY(read.outlines.isEmpty());
}

void TestOpml::write()
{
    // The second Science feed comes after the untitled one here, but is written inside the folder
    // opened for Tides, so the untitled feed moves below it. A group's feeds are gathered where
    // the group first appears.
    const QList<OpmlOutline> outlines = {
        {"Harbour news", "https://harbour.example/rss", "https://harbour.example/", ""},
        {"Tides", "http://tides.example/atom.xml", "", "Science"},
        {"", "https://untitled.example/feed", "", ""},
        {"Stars & \"planets\"", "https://stars.example/feed?x=1&y=2", "", "Science"},
    };
    // A fixed time in UTC keeps dateCreated the same on every run and in every time zone.
    const QByteArray written = WriteOpml(outlines, "Wirelark feeds",
                                         QDateTime(QDate(2026, 12, 18), QTime(9, 30), Qt::UTC));
    // The whole text is compared, indentation and attribute order included. An untitled feed gets
    // its address as both text and title, and an empty site leaves htmlUrl out.
    QCOMPARE(QString::fromUtf8(written),
             QString("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<opml version=\"2.0\">\n"
                     "  <head>\n"
                     "    <title>Wirelark feeds</title>\n"
                     "    <dateCreated>Fri, 18 Dec 2026 09:30:00 GMT</dateCreated>\n"
                     "  </head>\n"
                     "  <body>\n"
                     "    <outline type=\"rss\" text=\"Harbour news\" title=\"Harbour news\" "
                     "xmlUrl=\"https://harbour.example/rss\" htmlUrl=\"https://harbour.example/\"/>\n"
                     "    <outline text=\"Science\" title=\"Science\">\n"
                     "      <outline type=\"rss\" text=\"Tides\" title=\"Tides\" "
                     "xmlUrl=\"http://tides.example/atom.xml\"/>\n"
                     "      <outline type=\"rss\" text=\"Stars &amp; &quot;planets&quot;\" "
                     "title=\"Stars &amp; &quot;planets&quot;\" "
                     "xmlUrl=\"https://stars.example/feed?x=1&amp;y=2\"/>\n"
                     "    </outline>\n"
                     "    <outline type=\"rss\" text=\"https://untitled.example/feed\" "
                     "title=\"https://untitled.example/feed\" "
                     "xmlUrl=\"https://untitled.example/feed\"/>\n"
                     "  </body>\n"
                     "</opml>\n"));
}

void TestOpml::roundTrip_data()
{
    QTest::addColumn<QList<OpmlOutline>>("outlines");
    QTest::addColumn<QList<OpmlOutline>>("readBack"); // empty: the same

    // Feeds of one group stand next to each other and each has a title, because the writer gathers
    // groups and fills an empty title with the address; either would make the lists differ. The
    // group "A / B" must come back as the same path.
    QTest::newRow("groups and feeds outside them")
        << QList<OpmlOutline>{{"Top", "https://top.example/rss", "https://top.example/", ""},
                              {"Nachrichten über Häfen", "https://hafen.example/rss", "", "Deutsch"},
                              {"港のニュース", "https://minato.example/rss", "", "Deutsch"},
                              {"<b>Bold</b> & co", "https://bold.example/rss?a=1&b=2", "", "A / B"},
                              {"Last", "feed://last.example/rss", "", ""}}
        << QList<OpmlOutline>{};
    // The bell character is not allowed in XML 1.0. The tab at the end of the title does not come
    // back either, so this row needs its own expected list.
    QTest::newRow("characters XML cannot carry are left out")
        << QList<OpmlOutline>{{QString("Bell\x07 and tab\t"), "https://bell.example/rss", "", ""}}
        << QList<OpmlOutline>{{"Bell and tab", "https://bell.example/rss", "", ""}};
}

void TestOpml::roundTrip()
{
    QFETCH(QList<OpmlOutline>, outlines);
    QFETCH(QList<OpmlOutline>, readBack);
    // Only outlines are compared below, so the current time in the head cannot change the result.
    const OpmlRead read = ReadOpml(WriteOpml(outlines, "Feeds", QDateTime::currentDateTimeUtc()));
    QVERIFY2(read.ok(), qPrintable(read.error));
    QCOMPARE(shown(read.outlines), shown(readBack.isEmpty() ? outlines : readBack));
}

void TestOpml::large_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<int>("feeds");
    // Compared whole in large(), unlike the error column of refuse_data(), so an empty string
    // means that the file must be accepted.
    QTest::addColumn<QString>("error");

    QByteArray thousand;
    for (int i = 0; i < 1000; ++i)
        thousand += feedOutline(i);
    QTest::newRow("1000 feeds") << opml(thousand) << 1000 << "";

    // 50 MB, most of it a note a writer left; the one feed still reads.
    QTest::newRow("50 MB of comment")
        << opml("<!-- " + QByteArray(50 << 20, 'x') + " -->\n" + feedOutline(1)) << 1 << "";
    QByteArray many;
    // The loop stops at the first outline that reaches 50 << 20 bytes. The 2 MB of extra room
    // takes the last one without another reallocation.
    many.reserve(52 << 20);
    for (int i = 0; many.size() < (50 << 20); ++i)
        many += feedOutline(i);
    QTest::newRow("50 MB of feeds") << opml(many) << 0
                                    << "line 10005: the file lists more than 10000 feeds";
}

void TestOpml::large()
{
    QFETCH(QByteArray, document);
    QFETCH(int, feeds);
    QFETCH(QString, error);
    const OpmlRead read = ReadOpml(document);
    QCOMPARE(read.error, error);
    QCOMPARE(read.outlines.size(), feeds);
    // Only the row of 1000 feeds gets here. The others hold a single feed titled "Feed 1" or none
    // at all, and constFirst() must not be called on an empty list.
    if (feeds > 1) {
        QCOMPARE(read.outlines.constFirst().title, "Feed 0");
        QCOMPARE(read.outlines.constLast().address, "https://news999.example/feed.xml");
    }
}

// Runs with a core application only, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestOpml)
#include "tst_opml.moc"
