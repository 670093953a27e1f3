// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/textops.h"
#include "parsing/responsedecoder.h"

#include <QtTest>

namespace {

// Just the status line. A row adds its header fields and the blank line, or a lone "\r\n" when
// there are no fields.
const QByteArray Ok = "HTTP/1.0 200 OK\r\n";

// The response fed in pieces of the given size (0: whole), then closed.
QString decodeInPieces(const QByteArray &bytes, int pieceSize)
{
    ResponseDecoder decoder;
    QString text;
    // Never 0, so the loop always moves on. With 40 bytes and pieces of 19, the pieces are 19, 19
    // and 2 bytes long; min() keeps the last one within the response.
    const qsizetype step = pieceSize > 0 ? pieceSize : std::max<qsizetype>(bytes.size(), 1);
    for (qsizetype at = 0; at < bytes.size(); at += step)
        text += decoder.decode(QByteArrayView(bytes).sliced(at, std::min(step, bytes.size() - at)));
    // finish() gives what the decoder still keeps at the close, such as the replacement for a
    // character that was never completed.
    return text + decoder.finish();
}

} // namespace

// Feeds HTTP responses to ResponseDecoder and checks the text that comes out, head included. Small
// responses with known text go through decode() in pieces of several sizes and through
// decodeAnswer() with head and body apart. One slot follows held() to see when bytes are kept
// back, and the large bodies have no listed text: there the decoder's stepwise result is compared
// with its own result for a plain view of the same bytes.
class TestResponseDecoder : public QObject
{
    Q_OBJECT

private slots:
    void decodesByTheDeclaredEncoding_data();
    void decodesByTheDeclaredEncoding();
    void holdsBackOnlyUntilTheEncodingIsKnown();
    void largeBodyReadsAsAWhole_data();
    void largeBodyReadsAsAWhole();
};

void TestResponseDecoder::decodesByTheDeclaredEncoding_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");

    const QString header = QString::fromLatin1(Ok);
    // Bytes 0x93 and 0x94 are control characters in real ISO-8859-1 but curly quotes in
    // windows-1252, so they tell the two apart.
    QTest::newRow("charset only in the header, Latin-1 read as windows-1252")
        << Ok +
               "Content-Type: text/xml; charset=ISO-8859-1\r\n\r\n<rss>Caf\xe9 \x93quoted\x94</rss>"
        << header + QStringLiteral("Content-Type: text/xml; charset=ISO-8859-1\r\n\r\n"
                                   "<rss>Caf\u00e9 \u201cquoted\u201d</rss>");
    QTest::newRow("quoted charset in any case")
        << Ok + "content-type: text/xml;Charset=\"windows-1252\"\r\n\r\n\x80"
        << header + QStringLiteral("content-type: text/xml;Charset=\"windows-1252\"\r\n\r\n\u20ac");
    QTest::newRow("US-ASCII read as windows-1252")
        << Ok + "Content-Type: text/xml; charset=us-ascii\r\n\r\n\x92"
        << header + QStringLiteral("Content-Type: text/xml; charset=us-ascii\r\n\r\n\u2019");
    // C3 A9 is one é in UTF-8; read by the declaration it would be two characters.
    QTest::newRow("the header's charset wins over the declaration")
        << Ok + "Content-Type: text/xml; charset=utf-8\r\n\r\n"
                "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\xc3\xa9"
        << header + QStringLiteral("Content-Type: text/xml; charset=utf-8\r\n\r\n"
                                   "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\u00e9");
    // Single quotes and spaces around the equals sign are accepted. Byte 0xC1 is the Cyrillic
    // letter U+0430 in KOI8-R.
    QTest::newRow("declaration without charset in the header")
        << Ok + "Content-Type: text/xml\r\n\r\n<?xml version='1.0' encoding = 'KOI8-R'?>\xc1"
        << header + QStringLiteral("Content-Type: text/xml\r\n\r\n"
                                   "<?xml version='1.0' encoding = 'KOI8-R'?>\u0430");
    QTest::newRow("Shift_JIS declared")
        << Ok + "\r\n<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><t>\x82\xa0\x82\xa2</t>"
        << header + QStringLiteral("\r\n<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>"
                                   "<t>\u3042\u3044</t>");
    // The length of 10 is given because the text holds zero bytes, and QByteArray would otherwise
    // stop at the first. The head stays ASCII while the body is little-endian UTF-16, and the mark
    // itself is not part of the text.
    QTest::newRow("UTF-16 by its byte-order mark")
        << Ok + "\r\n" + QByteArray("\xff\xfe<\0r\0>\0\xe9\0", 10)
        << header + QStringLiteral("\r\n<r>\u00e9");
    QTest::newRow("UTF-8 mark is not text")
        << Ok + "\r\n\xef\xbb\xbf<r>\xc3\xa9</r>" << header + QStringLiteral("\r\n<r>\u00e9</r>");
    // With pieces of one byte the mark begins a piece, yet must not be taken for one that begins
    // the text. The literal is split because the e of "entry" would otherwise be read as another
    // digit of \xbf.
    QTest::newRow("a mark inside the text stays, wherever a piece ends")
        << QByteArray("<rss><c<tit\xef\xbb\xbf"
                      "entry>")
        << QStringLiteral("<rss><c<tit\ufeffentry>");
    // The expected text is the UTF-8 reading of C3 A9, so the fallback has to be UTF-8 for this
    // row, and for the next three, which declare nothing.
    QTest::newRow("unknown label falls back to the locale's")
        << Ok + "Content-Type: text/xml; charset=x-no-such\r\n\r\n\xc3\xa9"
        << header + QStringLiteral("Content-Type: text/xml; charset=x-no-such\r\n\r\n\u00e9");
    QTest::newRow("nothing declared: the locale's")
        << Ok + "\r\n<rss>\xc3\xa9</rss>" << header + QStringLiteral("\r\n<rss>\u00e9</rss>");
    // The lone C3 becomes one U+FFFD and does not swallow the bracket after it.
    QTest::newRow("invalid bytes become U+FFFD and decoding goes on")
        << Ok + "\r\n<r>a\xff\xc3(b</r>" << header + QStringLiteral("\r\n<r>a\ufffd\ufffd(b</r>");
    // E2 82 begins a three-byte character. The two bytes give one U+FFFD together, not one each.
    QTest::newRow("an unfinished character at the close")
        << Ok + "\r\nab\xe2\x82" << header + QStringLiteral("\r\nab\ufffd");
    QTest::newRow("no header block at all")
        << QByteArray("<?xml version=\"1.0\" encoding=\"windows-1252\"?>\x93")
        << QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1252\"?>\u201c");
    QTest::newRow("empty") << QByteArray() << QString();
}

// Every split of the response, down to single bytes, gives the same text: a character cut
// between two pieces still arrives whole.
void TestResponseDecoder::decodesByTheDeclaredEncoding()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    for (int pieceSize : {0, 1, 2, 3, 7, 19})
        QCOMPARE(decodeInPieces(bytes, pieceSize), text);

    // A body read apart from its head comes out as the same text; a head is ASCII, so it
    // takes as many characters as bytes.
    const QByteArrayView all(bytes);
    // The offset just past the blank line that ends the head, or 0 for a row that is body from its
    // first byte. A negative offset must be caught before the slicing below.
    const qsizetype bodyStart = all.startsWith("HTTP/") ? HeaderBlockEnd(all) : 0;
    QVERIFY(bodyStart >= 0);
    ResponseDecoder whole;
    QCOMPARE(whole.decodeAnswer(all.first(bodyStart), all.sliced(bodyStart)),
             text.sliced(bodyStart));
}

void TestResponseDecoder::holdsBackOnlyUntilTheEncodingIsKnown()
{
    ResponseDecoder decoder;
    // The head has not ended, and even the charset may go on: another "5" would make it
    // iso-8859-15. So nothing is given out yet.
    QCOMPARE(decoder.decode("HTTP/1.0 200 OK\r\nContent-Type: text/xml; charset=iso-8859-1"),
             QString());
    QVERIFY(decoder.held() > 0);
    // The blank line settles the encoding, and all that was held comes out together with the new
    // bytes.
    QCOMPARE(decoder.decode("\r\n\r\n<rss>\xe9"),
             QStringLiteral("HTTP/1.0 200 OK\r\nContent-Type: text/xml; charset=iso-8859-1"
                            "\r\n\r\n<rss>\u00e9"));
    QCOMPARE(decoder.held(), 0);
    // The encoding in use, not the label in the header.
    QCOMPARE(decoder.encoding(), QByteArray("windows-1252"));
    QCOMPARE(decoder.decode("\xe8"), QStringLiteral("\u00e8"));

    // A declaration is waited for only so far.
    ResponseDecoder unended;
    const QByteArray start = "HTTP/1.0 200 OK\r\n\r\n<?xml version=\"1.0\" ";
    // The head is complete here, but the XML declaration has no end yet and might still name an
    // encoding.
    QCOMPARE(unended.decode(start), QString());
    // After 2000 more bytes without an end to the declaration the decoder must stop waiting and
    // release everything. All of it is ASCII, so characters and bytes can be counted against each
    // other.
    const QString rest = unended.decode(QByteArray(2000, 'x'));
    QCOMPARE(rest.size(), start.size() + 2000);
    QCOMPARE(unended.held(), 0);
}

void TestResponseDecoder::largeBodyReadsAsAWhole_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QByteArray>("unit"); // repeated past several steps of the decoding

    const QByteArray utf8 = "HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\n\r\n";
    // Characters of one, two, three and four bytes, 10 bytes in all.
    QTest::newRow("UTF-8 of every length")
        << utf8 << QByteArray("a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80");
    QTest::newRow("UTF-8 broken and unfinished")
        << utf8 << QByteArray("\xe2\x82(\xff\xc3\xf0\x9f\x98\x80\x80\x80");
    QTest::newRow("Shift_JIS") << QByteArray("HTTP/1.1 200 OK\r\nContent-Type: text/xml; "
                                             "charset=Shift_JIS\r\n\r\n")
                               << QByteArray("\x82\xa0x\x82\xa2");
    QTest::newRow("windows-1252") << QByteArray("HTTP/1.1 200 OK\r\nContent-Type: text/xml; "
                                                "charset=iso-8859-1\r\n\r\n")
                                  << QByteArray("Caf\xe9 \x93q\x94");
}

// A large body decoded step by step, its pages handed back as it goes, reads as it reads
// whole, wherever a step ends in a character; a body held elsewhere too is left as it was.
void TestResponseDecoder::largeBodyReadsAsAWhole()
{
    QFETCH(QByteArray, head);
    QFETCH(QByteArray, unit);
    const QByteArray lastHalf = unit.first(unit.size() / 2);
    // Each phase shifts the units by one byte against the decoder's steps, so over a unit of 10
    // bytes the ten runs put a step's end at every place within it.
    for (qsizetype phase = 0; phase < unit.size(); ++phase) {
        QByteArray bytes(phase, 'x');
        // At least two release steps long, so that decoding has to cross from one step into
        // another.
        while (bytes.size() < 2 * ResponseDecoder::ReleaseStep + unit.size())
            bytes += unit;
        bytes += lastHalf; // and ends inside one
        ResponseDecoder whole;
        const QString expected = whole.decodeAnswer(head, QByteArrayView(bytes));

        // Copies the bytes instead of sharing them, so the decoder is handed the only reference to
        // this data.
        QByteArray own(bytes.constData(), bytes.size());
        ResponseDecoder stepwise;
        QVERIFY(stepwise.decodeAnswer(head, std::move(own)) == expected);

        // Shares its data with bytes, so the decoder gets an array that it does not hold alone.
        // The two checks after the decoding look at both ends of bytes, which must be unchanged.
        QByteArray shared = bytes;
        ResponseDecoder beside;
        QVERIFY(beside.decodeAnswer(head, std::move(shared)) == expected);
        QVERIFY(bytes.startsWith(QByteArray(phase, 'x') + unit));
        QVERIFY(bytes.endsWith(unit + lastHalf));
    }
}

QTEST_APPLESS_MAIN(TestResponseDecoder)
#include "tst_responsedecoder.moc"
