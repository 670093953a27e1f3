// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target for the feed parser.
//
// Input: one or more responses separated by form feeds, each with its lines joined and parsed
// in turn, as the reader does, each from what the one before kept, so the later parses compare
// their titles with those the earlier ones kept.
// What is kept lives for one input only: a crash always reproduces from its input alone.
// The same bytes also go through the response decoder in two ways, which must agree, and
// steer the making of a well-formed feed, which the parser must read as an XML reader does.

#include "parsing/feedparser.h"
#include "parsing/responsedecoder.h"
#include "parsing/xmltext.h"
#include "xmlreference.h"

#include <QByteArrayView>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int MaxEntries = 500;
constexpr char Separator = '\f';
constexpr QStringView ChangedMark = u"\u00BB\u00BB";
constexpr QStringView SameMark = u"...";

[[noreturn]] void fail(const char *what, int parse)
{
    std::fprintf(stderr, "fuzz_parse: parse %d: %s\n", parse, what);
    std::abort();
}

void check(const FeedParse &result, int parse)
{
    if (result.entries.size() > MaxEntries || result.items.size() > MaxEntries)
        fail("more than 500 entries or items", parse);
    qsizetype previousItem = -1;
    for (const FeedParse::Entry &entry : result.entries) {
        if (entry.item < 0 || entry.item >= result.items.size())
            fail("entry of no item", parse);
        // Each pass of the item loop adds at most one entry, for its own item.
        if (entry.item <= previousItem)
            fail("entry items not increasing", parse);
        previousItem = entry.item;
        if (!entry.text.startsWith(SameMark) && !entry.text.startsWith(ChangedMark))
            fail("entry without its mark", parse);
    }
    if (result.memory.seenKeys.size() > MaxEntries)
        fail("more than 500 items remembered", parse);
}

// Joining drops every line break and adds at most a space for each one.
void checkJoined(const QString &text, const QString &joined, int parse)
{
    if (joined.contains(u'\n') || joined.contains(u'\r'))
        fail("a line break left after joining", parse);
    if (joined.size() > text.size())
        fail("joined text longer than its source", parse);
}

// Decoding may only shrink a value, and a split response decodes as the whole one does.
void checkDecoding(QByteArrayView input)
{
    const QString text = QString::fromUtf8(input);
    if (XmlText(text).size() > text.size())
        fail("decoded text longer than its source", 0);

    ResponseDecoder whole;
    QString once = whole.decode(input);
    once += whole.finish();
    ResponseDecoder split;
    const qsizetype cut = input.isEmpty() ? 0 : uchar(input[0]) % input.size();
    QString pieces = split.decode(input.first(cut));
    pieces += split.decode(input.sliced(cut));
    pieces += split.finish();
    if (once != pieces)
        fail("a split response decodes differently", 0);
}

// Takes choices from the input bytes; zero once they run out.
struct Choices
{
    QByteArrayView bytes;
    int next(int bound)
    {
        if (bytes.isEmpty())
            return 0;
        const int value = uchar(bytes[0]) % bound;
        bytes = bytes.sliced(1);
        return value;
    }
};

// Text with the characters that need escaping, written in one of the ways XML allows.
QString valueText(Choices &c)
{
    static const QStringList alphabet = {"a",      "B",      " ",  "<",  ">",      "&",
                                         "\"",     "'",      "]",  "]]", "\u00e9", "\u2019",
                                         "\u00df", "\u0131", "\t", "x;"};
    QString plain;
    for (int n = c.next(12); n > 0; --n)
        plain += alphabet[c.next(alphabet.size())];
    if (!plain.contains(u"]]>") && c.next(3) == 0)
        return "<![CDATA[" + plain + "]]>";
    QString escaped;
    for (QChar ch : plain) {
        switch (c.next(4) == 0 ? 0 : ch.unicode()) {
        case u'<':
            escaped += "&lt;";
            break;
        case u'>':
            escaped += "&gt;";
            break;
        case u'&':
            escaped += "&amp;";
            break;
        case u'"':
            escaped += "&quot;";
            break;
        default:
            // A numeric reference now and then, the markup characters always escaped.
            if (ch == u'<' || ch == u'&' || ch == u'>' || ch == u'"' || c.next(2) == 0)
                escaped += QStringLiteral("&#%1;").arg(ch.unicode());
            else
                escaped += ch;
        }
    }
    return escaped;
}

QString linkText(Choices &c)
{
    return "http://e.example/" + QString::number(c.next(100)) + (c.next(2) ? "?a=1&amp;b=2" : "");
}

// A well-formed RSS, RDF or Atom feed chosen by the input.
QString wellFormedFeed(Choices &c)
{
    const int kind = c.next(3);
    const int items = c.next(8);
    QString feed;
    if (kind == 2) {
        feed = "<feed xmlns=\"http://www.w3.org/2005/Atom\"><title type=\"html\">" + valueText(c) +
               "</title><link rel=\"self\" href=\"s\"/><link href=\"" + linkText(c) +
               "\"/><subtitle>" + valueText(c) + "</subtitle>";
        for (int i = 0; i < items; ++i) {
            feed += "<entry><link rel=\"replies\" href=\"r\"/><title>" + valueText(c) + "</title>";
            if (c.next(2))
                feed += "<link rel=\"alternate\" href=\"" + linkText(c) + "\"/>";
            if (c.next(2))
                feed += "<summary type=\"html\">" + valueText(c) + "</summary>";
            if (c.next(2))
                feed += "<content>" + valueText(c) + "</content>";
            feed += "</entry>";
        }
        return feed + "</feed>";
    }
    const QString header = "<title>" + valueText(c) + "</title><link>" + linkText(c) +
                           "</link><description>" + valueText(c) + "</description>";
    feed = kind == 0
               ? "<rss version=\"2.0\"><channel>" + header
               : "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" "
                 "xmlns=\"http://purl.org/rss/1.0/\"><channel rdf:about=\"c\">" +
                     header + "<items><rdf:Seq><rdf:li rdf:resource=\"i\"/></rdf:Seq></items>";
    if (kind == 1)
        feed += "</channel><image rdf:about=\"i\"><title>logo</title><link>l</link></image>";
    for (int i = 0; i < items; ++i) {
        feed += "<item><title>" + valueText(c) + "</title>";
        if (c.next(2))
            feed += "<description>" + valueText(c) + "</description>";
        if (c.next(2))
            feed += "<link>" + linkText(c) + "</link>";
        if (c.next(4) == 0)
            feed += "<!-- <title>no</title> -->";
        feed += "</item>";
    }
    return feed + (kind == 0 ? "</channel></rss>" : "</rdf:RDF>");
}

void checkAgainstXmlReader(QByteArrayView input)
{
    Choices choices{input};
    const QString feed = wellFormedFeed(choices);
    const XmlReference reference = ReadWithXmlReader(feed.toUtf8());
    if (!reference.wellFormed)
        return; // a generator fault, not the parser's
    const FeedParse parse = ParseFeed(feed, {});
    const QString difference = DifferenceFromReference(reference, parse);
    if (!difference.isEmpty()) {
        std::fprintf(stderr, "%s\n%s\n", qPrintable(difference), qPrintable(feed));
        fail("the parser and the XML reader differ", 0);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArrayView input(data, static_cast<qsizetype>(size));
    checkDecoding(input);
    checkAgainstXmlReader(input);
    ParseMemory memory;

    for (int parse = 1;; ++parse) {
        const qsizetype end = input.indexOf(Separator);
        const QString text = QString::fromUtf8(end < 0 ? input : input.first(end));
        const QString joined = JoinLines(text);
        checkJoined(text, joined, parse);
        const FeedParse result = ParseFeed(joined, memory);
        check(result, parse);
        memory = result.memory;
        if (end < 0)
            break;
        input = input.sliced(end + 1);
    }
    return 0;
}
