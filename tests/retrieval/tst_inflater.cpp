// SPDX-License-Identifier: GPL-3.0-or-later
// Compressed answers as they come off the wire: whole, a byte at a time, corrupt, cut short,
// and a small stream that inflates to a gigabyte.

#include "retrieval/inflater.h"

#include <QtTest>
#include <zlib.h>

namespace {

// zlib's window bits for each wrapper.
constexpr int Gzip = 16 + MAX_WBITS;
constexpr int Zlib = MAX_WBITS;
constexpr int Raw = -MAX_WBITS;

// Compresses input in the given wrapper.
QByteArray compressed(const QByteArray &input, int window)
{
    z_stream z{};
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, window, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    QByteArray out(qsizetype(deflateBound(&z, uLong(input.size()))), '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(input.data()));
    z.avail_in = uInt(input.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.truncate(out.size() - qsizetype(z.avail_out));
    deflateEnd(&z);
    return out;
}

// A valid gzip stream of a gigabyte of zeros, about a megabyte long. Deflating a gigabyte
// would take the test seconds; after a full flush the compressor starts afresh, so each
// megabyte of zeros compresses to the same bytes, which are repeated, and the trailer is
// written for the whole.
QByteArray gigabyteOfZeros()
{
    constexpr int Megabytes = 1024;
    const QByteArray megabyte(1 << 20, '\0');
    z_stream z{};
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, Gzip, 9, Z_DEFAULT_STRATEGY);
    QByteArray buffer(1 << 20, '\0');
    const auto pump = [&](QByteArrayView in, int flush) {
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.data()));
        z.avail_in = uInt(in.size());
        z.next_out = reinterpret_cast<Bytef *>(buffer.data());
        z.avail_out = uInt(buffer.size());
        deflate(&z, flush);
        return buffer.first(buffer.size() - qsizetype(z.avail_out));
    };
    QByteArray out = pump(megabyte, Z_FULL_FLUSH); // with the gzip header
    const QByteArray block = pump(megabyte, Z_FULL_FLUSH);
    for (int i = 2; i < Megabytes; ++i)
        out += block;
    out += pump({}, Z_FINISH).chopped(8); // the last, empty block
    deflateEnd(&z);

    const uLong megabyteCrc = crc32(0, reinterpret_cast<const Bytef *>(megabyte.data()),
                                    uInt(megabyte.size()));
    uLong crc = megabyteCrc;
    for (int i = 1; i < Megabytes; ++i)
        crc = crc32_combine(crc, megabyteCrc, megabyte.size());
    const quint32 size = quint32(qint64(Megabytes) << 20); // the length modulo 2^32
    for (const quint32 word : {quint32(crc), size})
        for (int shift = 0; shift < 32; shift += 8)
            out += char((word >> shift) & 0xFF);
    return out;
}

// A feed of the shape podcasts send, long enough to span many pieces.
QByteArray feedBody()
{
    QByteArray body = "<?xml version=\"1.0\" encoding=\"utf-8\"?><rss version=\"2.0\"><channel>"
                      "<title>Harbour Radio</title>";
    for (int i = 1; i <= 300; ++i)
        body += "<item><title>Episode " + QByteArray::number(i) +
                ": caf\xC3\xA9 talk</title><guid>ep-" + QByteArray::number(i * 7919) +
                "</guid></item>";
    return body + "</channel></rss>";
}

QByteArray headFor(const QByteArray &encoding)
{
    QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/rss+xml\r\n";
    if (!encoding.isEmpty())
        head += "Content-Encoding: " + encoding + "\r\n";
    return head + "\r\n";
}

QByteArray takeAll(Decompressor &decompressor, const QByteArray &bytes, qsizetype pieceSize)
{
    QByteArray out;
    for (qsizetype at = 0; at < bytes.size(); at += pieceSize)
        out += decompressor.take(QByteArrayView(bytes).sliced(at, std::min(pieceSize, bytes.size() - at)));
    return out;
}

enum class Damage { None, Corrupt, Truncated };

} // namespace

Q_DECLARE_METATYPE(Damage)

class TestInflater : public QObject
{
    Q_OBJECT

private slots:
    void answer_data();
    void answer();
    void bomb();
};

void TestInflater::answer_data()
{
    QTest::addColumn<QByteArray>("encoding"); // the Content-Encoding line, empty for none
    QTest::addColumn<int>("window");          // how the body is compressed, 0 for not at all
    QTest::addColumn<qsizetype>("pieceSize");
    QTest::addColumn<Damage>("damage");

    const qsizetype whole = qsizetype(1) << 30;
    QTest::newRow("gzip, whole") << QByteArray("gzip") << Gzip << whole << Damage::None;
    QTest::newRow("gzip, single bytes") << QByteArray("gzip") << Gzip << qsizetype(1)
                                        << Damage::None;
    QTest::newRow("x-gzip in capitals") << QByteArray("X-GZIP") << Gzip << qsizetype(1000)
                                        << Damage::None;
    QTest::newRow("deflate, zlib-wrapped, single bytes") << QByteArray("deflate") << Zlib
                                                         << qsizetype(1) << Damage::None;
    QTest::newRow("deflate, raw, single bytes") << QByteArray("deflate") << Raw << qsizetype(1)
                                                << Damage::None;
    QTest::newRow("gzip, corrupt") << QByteArray("gzip") << Gzip << qsizetype(512)
                                   << Damage::Corrupt;
    QTest::newRow("gzip, truncated") << QByteArray("gzip") << Gzip << qsizetype(512)
                                     << Damage::Truncated;
    QTest::newRow("deflate, truncated, single bytes") << QByteArray("deflate") << Zlib
                                                      << qsizetype(1) << Damage::Truncated;
    QTest::newRow("not compressed") << QByteArray() << 0 << qsizetype(7) << Damage::None;
    QTest::newRow("identity") << QByteArray("identity") << 0 << whole << Damage::None;
    // A name the reader cannot undo: shown as it came rather than guessed at.
    QTest::newRow("br") << QByteArray("br") << 0 << whole << Damage::None;
}

void TestInflater::answer()
{
    QFETCH(QByteArray, encoding);
    QFETCH(int, window);
    QFETCH(qsizetype, pieceSize);
    QFETCH(Damage, damage);

    const QByteArray plain = feedBody();
    QByteArray body = window == 0 ? plain : compressed(plain, window);
    if (damage == Damage::Corrupt)
        body[body.size() / 2] = char(~body[body.size() / 2]);
    if (damage == Damage::Truncated)
        body.truncate(body.size() / 2);

    Decompressor decompressor;
    const QByteArray head = headFor(encoding);
    const QByteArray out = takeAll(decompressor, head + body, pieceSize);

    QVERIFY(out.startsWith(head));
    const QByteArray inflated = out.sliced(head.size());
    if (damage == Damage::None) {
        QCOMPARE(inflated, plain);
        QVERIFY(!decompressor.damaged());
    } else if (damage == Damage::Truncated) {
        // What came before the cut, and nothing made up after it.
        QVERIFY(decompressor.damaged());
        QVERIFY(inflated.size() > 0);
        QVERIFY(inflated.size() < plain.size());
        QCOMPARE(inflated, plain.first(inflated.size()));
    } else {
        // A flipped bit may inflate to other text before zlib sees the fault (at the latest
        // by the checksum at the end); the text before it stands.
        QVERIFY(decompressor.damaged());
        QVERIFY(inflated.startsWith(plain.first(100)));
    }
}

// A gigabyte of zeros compresses to about a megabyte; inflating it stops at the bound.
void TestInflater::bomb()
{
    const QByteArray body = gigabyteOfZeros();
    QVERIFY(body.size() < 2 * 1024 * 1024);

    Decompressor decompressor;
    const QByteArray head = headFor("gzip");
    const QByteArray stream = head + body;
    qsizetype inflated = -head.size();
    for (qsizetype at = 0; at < stream.size(); at += 65536)
        inflated += decompressor.take(QByteArrayView(stream).sliced(at).first(
                                          std::min<qsizetype>(65536, stream.size() - at)))
                        .size();
    QCOMPARE(inflated, Inflater::DefaultLimit);
    QVERIFY(decompressor.damaged());
}

QTEST_APPLESS_MAIN(TestInflater)
#include "tst_inflater.moc"
