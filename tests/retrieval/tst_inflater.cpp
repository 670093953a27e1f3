// SPDX-License-Identifier: GPL-3.0-or-later
// Compressed bodies as they come off the wire: whole, a byte at a time, corrupt, cut short,
// several gzip members, labelled compressed but not, compressed twice, and a small stream
// that inflates to a gigabyte.

#include "retrieval/inflater.h"

#include <QtTest>
#include <functional>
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

// The bytes inflated piece by piece, pieceSize bytes at a time, to the end of the body.
QByteArray inflateAll(Inflater &inflater, const QByteArray &bytes, qsizetype pieceSize)
{
    QByteArray out;
    for (qsizetype at = 0; at < bytes.size(); at += pieceSize)
        inflater.inflate(QByteArrayView(bytes).sliced(at).first(
                             std::min(pieceSize, bytes.size() - at)),
                         out);
    inflater.finish(out);
    return out;
}

enum class Damage { None, Corrupt, Truncated };

} // namespace

Q_DECLARE_METATYPE(Damage)

class TestInflater : public QObject
{
    Q_OBJECT

private slots:
    void stream_data();
    void stream();
    void gzipMembers();
    void asLabelledOrNot_data();
    void asLabelledOrNot();
    void bomb_data();
    void bomb();
};

void TestInflater::stream_data()
{
    QTest::addColumn<int>("window"); // how the body is compressed
    QTest::addColumn<qsizetype>("pieceSize");
    QTest::addColumn<Damage>("damage");

    const qsizetype whole = qsizetype(1) << 30;
    QTest::newRow("gzip, whole") << Gzip << whole << Damage::None;
    QTest::newRow("gzip, single bytes") << Gzip << qsizetype(1) << Damage::None;
    QTest::newRow("gzip, pieces of 1000") << Gzip << qsizetype(1000) << Damage::None;
    QTest::newRow("deflate, zlib-wrapped, whole") << Zlib << whole << Damage::None;
    // The form is told by the first two bytes, which then come apart.
    QTest::newRow("deflate, zlib-wrapped, single bytes") << Zlib << qsizetype(1) << Damage::None;
    QTest::newRow("deflate, raw, whole") << Raw << whole << Damage::None;
    QTest::newRow("deflate, raw, single bytes") << Raw << qsizetype(1) << Damage::None;
    QTest::newRow("gzip, corrupt") << Gzip << qsizetype(512) << Damage::Corrupt;
    QTest::newRow("gzip, truncated") << Gzip << qsizetype(512) << Damage::Truncated;
    QTest::newRow("deflate, truncated, single bytes") << Zlib << qsizetype(1)
                                                      << Damage::Truncated;
    QTest::newRow("deflate, raw, truncated") << Raw << qsizetype(100) << Damage::Truncated;
}

void TestInflater::stream()
{
    QFETCH(int, window);
    QFETCH(qsizetype, pieceSize);
    QFETCH(Damage, damage);

    const QByteArray plain = feedBody();
    QByteArray body = compressed(plain, window);
    if (damage == Damage::Corrupt)
        body[body.size() / 2] = char(~body[body.size() / 2]);
    if (damage == Damage::Truncated)
        body.truncate(body.size() / 2);

    Inflater inflater;
    const QByteArray inflated = inflateAll(inflater, body, pieceSize);
    QVERIFY(!inflater.passedThrough());
    QVERIFY(!inflater.pastLimit());

    if (damage == Damage::None) {
        QCOMPARE(inflated, plain);
        QVERIFY(inflater.complete());
        QVERIFY(!inflater.stopped());
        // Bytes after the end are dropped.
        QCOMPARE(inflater.inflate("trailing"), QByteArray());
        QVERIFY(inflater.complete());
    } else if (damage == Damage::Truncated) {
        // What came before the cut, and nothing made up after it; the stream waits for more.
        QVERIFY(!inflater.complete());
        QVERIFY(!inflater.stopped());
        QVERIFY(inflated.size() > 0);
        QVERIFY(inflated.size() < plain.size());
        QCOMPARE(inflated, plain.first(inflated.size()));
    } else {
        // A flipped bit may inflate to other text before zlib sees the fault (at the latest
        // by the checksum at the end); the text before it stands, and nothing comes after.
        QVERIFY(inflater.stopped());
        QVERIFY(!inflater.complete());
        QVERIFY(inflated.startsWith(plain.first(100)));
        QCOMPARE(inflater.inflate(body.first(100)), QByteArray());
    }
}

// gzip allows several members one after the other; they make one body, even when a piece
// holds the end of one and the start of the next.
void TestInflater::gzipMembers()
{
    const QByteArray first = feedBody();
    const QByteArray second = "<!-- appended by the server -->";
    const QByteArray stream = compressed(first, Gzip) + compressed(second, Gzip);

    for (const qsizetype pieceSize : {stream.size(), qsizetype(1), qsizetype(700)}) {
        Inflater inflater;
        QVERIFY2(inflateAll(inflater, stream, pieceSize) == first + second,
                 qPrintable(QString::number(pieceSize)));
        QVERIFY(inflater.complete());
    }
}

void TestInflater::asLabelledOrNot_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<qsizetype>("pieceSize");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<bool>("passedThrough");
    QTest::addColumn<bool>("complete");

    const QByteArray feed = feedBody();
    // Its first bytes read as a raw deflate stream that ends at once, with text after it.
    const QByteArray json = "{\n  \"version\": \"https://jsonfeed.org/version/1.1\",\n"
                            "  \"title\": \"Harbour Radio\",\n  \"items\": []\n}\n";
    const QByteArray twice = compressed(compressed(feed, Gzip), Gzip);
    const qsizetype whole = qsizetype(1) << 30;
    QTest::newRow("a feed not compressed") << feed << whole << feed << true << false;
    QTest::newRow("a feed not compressed, single bytes") << feed << qsizetype(1) << feed << true
                                                         << false;
    QTest::newRow("text that ends a raw stream at once") << json << whole << json << true
                                                         << false;
    QTest::newRow("text that ends a raw stream at once, single bytes")
        << json << qsizetype(1) << json << true << false;
    QTest::newRow("one byte") << QByteArray("x") << whole << QByteArray("x") << true << false;
    QTest::newRow("gzip inside gzip") << twice << whole << feed << false << true;
    QTest::newRow("gzip inside gzip, pieces of 100") << twice << qsizetype(100) << feed << false
                                                     << true;
    QTest::newRow("gzip inside zlib") << compressed(compressed(feed, Gzip), Zlib) << whole
                                      << feed << false << true;
    // Once more and no further: the third layer is the body.
    QTest::newRow("gzip three times") << compressed(twice, Gzip) << qsizetype(1000)
                                      << compressed(feed, Gzip) << false << true;
    QTest::newRow("gzip inside gzip, cut short")
        << twice.first(twice.size() / 2) << qsizetype(100) << QByteArray() << false << false;
}

// The bytes tell whether and how a body labelled compressed is: one that does not inflate
// from its start comes as it is, one compressed twice is inflated twice.
void TestInflater::asLabelledOrNot()
{
    QFETCH(QByteArray, body);
    QFETCH(qsizetype, pieceSize);
    QFETCH(QByteArray, expected);
    QFETCH(bool, passedThrough);
    QFETCH(bool, complete);

    Inflater inflater;
    const QByteArray out = inflateAll(inflater, body, pieceSize);
    QCOMPARE(inflater.passedThrough(), passedThrough);
    QCOMPARE(inflater.complete(), complete);
    QVERIFY(!inflater.stopped());
    if (expected.isEmpty()) {
        // Cut short: some of the feed, and nothing made up after it.
        QVERIFY(!out.isEmpty());
        QVERIFY(out.size() < feedBody().size());
        QCOMPARE(out, feedBody().first(out.size()));
    } else {
        QCOMPARE(out, expected);
    }
}

void TestInflater::bomb_data()
{
    QTest::addColumn<bool>("twice");
    QTest::addColumn<qsizetype>("limit");
    QTest::newRow("once") << false << Inflater::DefaultLimit;
    QTest::newRow("gzip inside gzip") << true << qsizetype(8) * 1024 * 1024;
}

// A gigabyte of zeros compresses to about a megabyte; inflating it stops at the bound, also
// when it comes compressed once more, and goes a step at a time however much one piece holds.
void TestInflater::bomb()
{
    QFETCH(bool, twice);
    QFETCH(qsizetype, limit);

    QByteArray body = gigabyteOfZeros();
    QVERIFY(body.size() < qsizetype(2) * 1024 * 1024);
    if (twice)
        body = compressed(body, Gzip);

    Inflater inflater(limit);
    QByteArray out;
    qsizetype largestStep = 0;
    const auto step = [&](const std::function<void()> &call) {
        const qsizetype before = out.size();
        call();
        largestStep = std::max(largestStep, out.size() - before);
    };
    for (qsizetype at = 0; at < body.size(); at += 65536) {
        step([&] {
            inflater.inflate(QByteArrayView(body).sliced(at).first(
                                 std::min<qsizetype>(65536, body.size() - at)),
                             out);
        });
        while (inflater.busy())
            step([&] { inflater.resume(out); });
    }
    QCOMPARE(out.size(), limit);
    QVERIFY(out.count('\0') == limit);
    QVERIFY(inflater.stopped());
    QVERIFY(inflater.pastLimit());
    // A step's worth, give or take what the second stream made in its own step.
    QVERIFY2(largestStep <= 3 * Inflater::StepOutput, qPrintable(QString::number(largestStep)));

    // A smaller bound is kept to the byte.
    Inflater small(1000);
    QCOMPARE(small.inflate(body.first(std::min<qsizetype>(4096, body.size()))).size(), 1000);
    QVERIFY(small.pastLimit());

    // A stream that ends exactly at the bound is whole.
    const QByteArray feed = feedBody();
    Inflater exact(feed.size());
    QCOMPARE(exact.inflate(compressed(feed, Gzip)), feed);
    QVERIFY(exact.complete());
    QVERIFY(!exact.pastLimit());
}

QTEST_APPLESS_MAIN(TestInflater)
#include "tst_inflater.moc"
