// SPDX-License-Identifier: GPL-3.0-or-later
// Finding the feed a page names in its head, in the shapes sites write them.

#include "parsing/discovery.h"
#include "parsing/feedparser.h"

#include <QtTest>

class TestDiscovery : public QObject
{
    Q_OBJECT

private slots:
    void discover_data();
    void discover();
};

void TestDiscovery::discover_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("found"); // empty for none

    // feed.xml is resolved against the page's folder, which gives /blog/feed.xml.
    QTest::newRow("blog, relative href")
        << "<!DOCTYPE html>\n<html lang=\"en\"><head>\n<meta charset=\"utf-8\">\n"
           "<title>Harbour notes</title>\n<link rel=\"stylesheet\" href=\"/style.css\">\n"
           "<link rel=\"alternate\" type=\"application/rss+xml\" title=\"Harbour notes\" "
           "href=\"feed.xml\">\n</head><body><p>Hello</p></body></html>"
        << "http://example.org/blog/feed.xml";
    // The href is decoded, so &amp; becomes &, and being absolute it ignores the page's address.
    QTest::newRow("Atom, single quotes, capitals, self-closing")
        << "<HTML><HEAD><TITLE>Ferries</TITLE><LINK REL='alternate' "
           "TYPE='application/atom+xml' HREF='https://cdn.example/atom?x=1&amp;y=2'/>"
           "</HEAD></HTML>"
        << "https://cdn.example/atom?x=1&y=2";
    // Place in the page decides, not the format; the icon link before it does not count.
    QTest::newRow("two links, the first wins")
        << "<html><head><link rel=\"icon\" href=\"/favicon.ico\">"
           "<link rel=alternate type=application/rss+xml href=/posts.rss>"
           "<link rel=\"alternate\" type=\"application/atom+xml\" href=\"/comments.atom\">"
           "</head></html>"
        << "http://example.org/posts.rss";
    // An alternate link alone is not enough: text/html names a translation of the page, not a
    // feed.
    QTest::newRow("no feed named")
        << "<html><head><title>Shop</title><link rel=\"stylesheet\" href=\"a.css\">"
           "<link rel=\"alternate\" hreflang=\"de\" type=\"text/html\" href=\"/de/\">"
           "</head><body>We sell boats</body></html>"
        << QString();
    // JoinLines puts a space for a break inside a tag, so rel and type stay apart.
    QTest::newRow("a tag across lines")
        << "<html><head><link rel=\"alternate\"\r\ntype=\"application/rdf+xml\"\n"
           "href=\"/index.rdf\">\n</head></html>"
        << "http://example.org/index.rdf";
    QTest::newRow("attributes run together")
        << "<html><head><link rel=\"alternate\"type=\"application/rdf+xml\"href=\"/index.rdf\">"
           "</head></html>"
        << "http://example.org/index.rdf";
    // One fitting word in rel is enough, in any case, and the charset after the semicolon is
    // ignored. An href starting with // takes over only the page's scheme, http.
    QTest::newRow("rel with more words, type with a charset")
        << "<head><link rel=\"Alternate feed\" type=\"application/rss+xml; charset=utf-8\" "
           "href=\"//feeds.example/main\"></head>"
        << "http://feeds.example/main";
    // The base address replaces the page's own for resolving rss.
    QTest::newRow("base address")
        << "<head><base href=\"https://static.example/site/\"><link rel=\"alternate\" "
           "type=\"application/rss+xml\" href=\"rss\"></head>"
        << "https://static.example/site/rss";
    QTest::newRow("commented out, and in a script")
        << "<head><!-- <link rel=\"alternate\" type=\"application/rss+xml\" href=\"/old\"> -->"
           "<script>var s = '<link rel=\"alternate\" type=\"application/rss+xml\" "
           "href=\"/js\">';</script></head>"
        << QString();
    QTest::newRow("in the body only")
        << "<html><head><title>x</title></head><body><link rel=\"alternate\" "
           "type=\"application/rss+xml\" href=\"/late\"></body></html>"
        << QString();
    QTest::newRow("a feed, not a page") << "<?xml version=\"1.0\"?><rss><channel><title>"
                                           "News</title></channel></rss>"
                                        << QString();
    // The tag never ends, so it must not be taken for a link.
    QTest::newRow("cut inside a link") << "<html><head><link rel=\"alternate\" type=\"appl"
                                       << QString();
}

void TestDiscovery::discover()
{
    QFETCH(QString, page);
    QFETCH(QString, found);

    // The page as the reader hands it on: its lines joined.
    const std::optional<QUrl> feed =
        DiscoveredFeed(JoinLines(page), QUrl(QStringLiteral("http://example.org/blog/")));
    // No feed becomes an empty string, the form the table uses for it.
    QCOMPARE(feed ? feed->toString() : QString(), found);
}

QTEST_APPLESS_MAIN(TestDiscovery)
#include "tst_discovery.moc"
