// SPDX-License-Identifier: GPL-3.0-or-later
#include "hostileserver.h"

#include <QFile>
#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <unistd.h>
#include <zlib.h>

namespace {

// Each read of the stream is about this large; the socket holds at most a few of them.
constexpr qsizetype PieceBytes = 64 * 1024;
// That is 262144 bytes; pump() adds no further piece while this much is waiting.
constexpr qint64 MostQueued = 4 * PieceBytes;
// A request's head is read up to here; no reader sends more.
constexpr qsizetype MostRequestBytes = 64 * 1024;
constexpr qint64 MiB = 1024 * 1024;

// The blank line that ends a head is left off, so that a caller can add fields first. One with
// nothing to add appends a bare line end.
const QByteArray FeedHead = "HTTP/1.1 200 OK\r\nContent-Type: application/rss+xml; "
                            "charset=utf-8\r\nConnection: close\r\n";

// Leaves the channel and rss elements open for items to follow; ChannelEnd closes both. The title
// goes in unescaped.
QByteArray ChannelStart(const QByteArray &title)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<rss version=\"2.0\"><channel>\n<title>" +
           title + "</title>\n<link>http://example.org/</link>\n<description>" + title +
           " from a server that misbehaves</description>\n";
}

const QByteArray ChannelEnd = "</channel></rss>\n";

// The number makes both link and guid, so items with different numbers are distinct. The
// description is inserted as it stands, markup included.
QByteArray Item(const QByteArray &title, int number, const QByteArray &description = "Short.")
{
    const QByteArray n = QByteArray::number(number);
    return "<item><title>" + title + "</title><link>http://example.org/" + n +
           "</link><guid>http://example.org/" + n + "</guid><description>" + description +
           "</description></item>\n";
}

// A feed of one item whose title or description is the unit repeated.
HostileAnswer OneLongItem(const QByteArray &openTag, const QByteArray &unit, qint64 bytes,
                          const QByteArray &closeTag)
{
    HostileAnswer answer;
    answer.head = FeedHead + "\r\n";
    answer.bodyStart =
        ChannelStart("Long news") + "<item><link>http://example.org/1</link>" + openTag;
    answer.unit = unit;
    // The division rounds down, so the text holds whole units only: 5 MiB of a 22-byte unit gives
    // 238312 repeats, or 5242864 bytes. The unit must not be empty.
    answer.repeats = bytes / unit.size();
    answer.bodyEnd = closeTag + "</item>\n" + Item("Next story", 2) + ChannelEnd;
    return answer;
}

// The body's bytes in pieces: its start, its units (a block of them at a time), its end.
class PlainBody
{
public:
    // A negative repeat count means units without end; an empty unit means none, whatever the
    // count says.
    explicit PlainBody(const HostileAnswer &answer)
        : start(answer.bodyStart), end(answer.bodyEnd), unitSize(answer.unit.size()),
          unitsLeft(answer.unit.isEmpty() ? 0 : answer.repeats)
    {
        if (unitSize > 0) {
            // A unit larger than a piece still makes a block of one. The 5-byte "&amp;" gives
            // 13107 units, a block of 65535 bytes.
            unitsPerBlock = std::max<qint64>(1, PieceBytes / unitSize);
            block = answer.unit.repeated(unitsPerBlock);
        }
    }

    // Empty at the end.
    QByteArray next()
    {
        // The exchange leaves the start empty, so the next call goes on to the units.
        if (!start.isEmpty())
            return std::exchange(start, {});
        if (unitsLeft != 0) {
            // The last block may be short: 2097152 units in blocks of 13107 make 160 whole blocks
            // and one of 32 units. An endless count stays negative because it is not reduced.
            const qint64 units = unitsLeft < 0 ? unitsPerBlock : std::min(unitsPerBlock, unitsLeft);
            if (unitsLeft > 0)
                unitsLeft -= units;
            // Returning the block itself shares its data instead of copying it, which
            // isWholeBlock() relies on.
            return units == unitsPerBlock ? block : block.left(units * unitSize);
        }
        return std::exchange(end, {});
    }

    // Whether the piece is a whole block of units, the same bytes as every other.
    bool isWholeBlock(const QByteArray &piece) const
    {
        // Compares addresses, not contents. It holds only while the piece still shares the block's
        // data, so a caller must ask before changing the piece.
        return !block.isEmpty() && piece.constData() == block.constData();
    }

private:
    QByteArray start;
    QByteArray end;
    QByteArray block;
    qsizetype unitSize;
    qint64 unitsPerBlock = 0;
    qint64 unitsLeft;
};

// The answer's bytes in pieces: the head, then the body, deflated as it goes when asked.
// zlib at its best takes about 6 ms for each 1 MB of a bomb's spaces, a minute for 10 GB,
// slower than a reader inflates: so each block of units is deflated on its own (raw, ended
// at a byte), and once the window holds nothing but units, one block's deflated bytes stand
// for every later one, their checksums combined. The wrapper is written here around it.
class AnswerStream
{
public:
    explicit AnswerStream(const HostileAnswer &answer)
        : head(answer.head), body(answer), gzip(answer.coding == HostileAnswer::Coding::Gzip)
    {
        // With compressing left false, next() hands out the body's pieces as they are.
        if (answer.coding == HostileAnswer::Coding::None)
            return;
        // Negative window bits make zlib write a raw stream, so deflated() has to supply the
        // header and the trailer itself.
        compressing = deflateInit2(&zlib, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 9,
                                   Z_DEFAULT_STRATEGY) == Z_OK;
        // Called with no data, these give the checksum's starting value, which is 0 for CRC-32 but
        // 1 for Adler-32.
        check = gzip ? crc32(0, nullptr, 0) : adler32(0, nullptr, 0);
    }
    ~AnswerStream()
    {
        if (compressing)
            deflateEnd(&zlib);
    }
    // A copy would share one deflate state, and both destructors would end it.
    AnswerStream(const AnswerStream &) = delete;
    AnswerStream &operator=(const AnswerStream &) = delete;

    // Empty at the end.
    QByteArray next()
    {
        // The head goes out uncompressed, as a piece of its own, before any of the body is made.
        if (!head.isEmpty())
            return std::exchange(head, {});
        return compressing ? deflated() : body.next();
    }

private:
    // Gathers compressed output until it amounts to about a piece. Spaces shrink so much that one
    // call may run through many blocks; once the trailer is out, the next call returns nothing,
    // which tells the caller the answer is over.
    QByteArray deflated()
    {
        QByteArray out;
        if (!wrapperStarted) {
            // gzip: no name, no time, Unix; zlib: a 32 KB window at the best level.
            out = gzip ? QByteArray::fromHex("1f8b0800000000000203") : QByteArray::fromHex("78da");
            wrapperStarted = true;
        }
        while (out.size() < PieceBytes && !ended) {
            const QByteArray plain = body.next();
            if (plain.isEmpty()) {
                // Finishing with no input writes the stream's closing block. The trailer must
                // follow it directly, when check and size cover the whole body.
                out += deflatePiece({}, Z_FINISH);
                out += trailer();
                ended = true;
                break;
            }
            const bool wholeBlock = body.isWholeBlock(plain);
            // zlib does not see the blocks skipped here, yet its window stays right: a block is
            // longer than the 32 KB window, so the window ends in the same bytes either way, and
            // the body's end can still refer back into it.
            if (wholeBlock && !repeatedBlock.isEmpty()) {
                out += repeatedBlock;
                // Joins the checksum so far with that of one block, given the block's length,
                // without reading the bytes again.
                check = gzip ? crc32_combine(check, blockCheck, z_off_t(plain.size()))
                             : adler32_combine(check, blockCheck, z_off_t(plain.size()));
            } else {
                // A sync flush pushes out all the output for this input and ends on a byte
                // boundary, so pieces can simply be appended to one another.
                const QByteArray deflatedPiece = deflatePiece(plain, Z_SYNC_FLUSH);
                out += deflatedPiece;
                check = update(check, plain);
                // The second whole block in a row is the first read against a window of
                // units alone.
                wholeBlocksInRow = wholeBlock ? wholeBlocksInRow + 1 : 0;
                // The first block may refer back to the body's start, so its bytes can't be
                // reused. Of a bomb's 163840 blocks only these two pass through deflate.
                if (wholeBlocksInRow == 2) {
                    repeatedBlock = deflatedPiece;
                    // Computed from a fresh start, since combining needs the checksum of the block
                    // alone, not the running one.
                    blockCheck =
                        update(gzip ? crc32(0, nullptr, 0) : adler32(0, nullptr, 0), plain);
                }
            }
            // Counts the bytes before compression, repeated blocks included, for gzip's trailer.
            size += plain.size();
        }
        return out;
    }

    QByteArray deflatePiece(const QByteArray &plain, int flush)
    {
        QByteArray out;
        // zlib only reads its input; the cast is there because next_in is not declared const.
        zlib.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(plain.constData()));
        zlib.avail_in = uInt(plain.size());
        char buffer[16384];
        // A full buffer may mean that more output is waiting, so the loop ends only when deflate
        // leaves room: 20000 bytes take two rounds, 16384 and 3616.
        do {
            zlib.next_out = reinterpret_cast<Bytef *>(buffer);
            zlib.avail_out = sizeof buffer;
            deflate(&zlib, flush);
            out.append(buffer, qsizetype(sizeof buffer - zlib.avail_out));
        } while (zlib.avail_out == 0);
        return out;
    }

    uLong update(uLong value, const QByteArray &plain) const
    {
        const auto *bytes = reinterpret_cast<const Bytef *>(plain.constData());
        return gzip ? crc32(value, bytes, uInt(plain.size()))
                    : adler32(value, bytes, uInt(plain.size()));
    }

    QByteArray trailer() const
    {
        QByteArray bytes;
        // Writes four bytes in either order: 0x01020304 becomes 04 03 02 01 when little-endian, as
        // gzip wants, and 01 02 03 04 otherwise, as zlib wants.
        const auto put = [&bytes](quint32 value, bool littleEndian) {
            for (int i = 0; i < 4; ++i)
                bytes += char(value >> (littleEndian ? 8 * i : 24 - 8 * i));
        };
        if (gzip) {
            put(quint32(check), true);
            put(quint32(size), true); // the size modulo 2^32, as gzip keeps it
        } else {
            put(quint32(check), false);
        }
        return bytes;
    }

    QByteArray head;
    PlainBody body;
    bool gzip;
    // The zeroed allocator fields make deflateInit2 use zlib's default ones.
    z_stream zlib{};
    bool compressing = false;
    bool wrapperStarted = false;
    bool ended = false;
    uLong check = 0;
    qint64 size = 0;
    int wholeBlocksInRow = 0;
    QByteArray repeatedBlock;
    uLong blockCheck = 0;
};

} // namespace

namespace Hostile {

HostileAnswer EndlessHead()
{
    HostileAnswer answer;
    answer.head = FeedHead;
    answer.unit = "X-Padding: " + QByteArray(1000, 'a') + "\r\n";
    // The padding travels as the body, but with no blank line before it a reader still takes it
    // for header fields, and the head has no end.
    answer.repeats = -1;
    return answer;
}

HostileAnswer HugeBody()
{
    HostileAnswer answer;
    answer.bodyStart = ChannelStart("Endless news");
    answer.unit = Item("Story", 1, QByteArray("Words of a story. ").repeated(200));
    answer.repeats = 200 * MiB / answer.unit.size();
    answer.bodyEnd = ChannelEnd;
    // Built last, because bodySize() needs the body's parts and repeat count in place.
    answer.head =
        FeedHead + "Content-Length: " + QByteArray::number(answer.bodySize()) + "\r\n\r\n";
    return answer;
}

HostileAnswer LongLine()
{
    HostileAnswer answer;
    answer.head = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n";
    answer.unit = QByteArray(PieceBytes, 'a');
    // 800 units of 64 KiB without one line break, and nothing after them.
    answer.repeats = 50 * MiB / PieceBytes;
    return answer;
}

HostileAnswer Bomb(HostileAnswer::Coding coding)
{
    HostileAnswer answer;
    answer.head = FeedHead + "Content-Encoding: " +
                  (coding == HostileAnswer::Coding::Gzip ? "gzip" : "deflate") + "\r\n\r\n";
    answer.bodyStart = ChannelStart("Compressed news") + Item("Only story", 1);
    // The unit is exactly one piece, so a block holds a single unit. Spaces between the last item
    // and the channel's end keep the document well-formed.
    answer.unit = QByteArray(PieceBytes, ' ');
    answer.repeats = 10 * 1024 * MiB / PieceBytes;
    answer.bodyEnd = ChannelEnd;
    answer.coding = coding;
    return answer;
}

HostileAnswer LongTitle()
{
    return OneLongItem("<title>", "Words of a long title ", 5 * MiB, "</title>");
}

HostileAnswer LongWord()
{
    // 400 units of 1 KiB with no space between them form a single word of 409600 letters, unlike
    // LongTitle(), whose text can be broken at spaces.
    return OneLongItem("<title>", QByteArray(1024, 'w'), 400 * 1024, "</title>");
}

HostileAnswer Ampersands()
{
    // Five bytes on the wire decode to one character, so 10 MiB becomes 2097152 ampersands.
    return OneLongItem("<title>Ampersands</title><description>", "&amp;", 10 * MiB,
                       "</description>");
}

HostileAnswer LongDescription(bool html)
{
    // CDATA lets the tags stand unescaped, so the XML parser passes them on as text instead of
    // reading them as elements.
    if (html)
        return OneLongItem("<title>Long story</title><description><![CDATA[",
                           "<p>Words of a long story, <b>some bold</b>, <i>some not</i>.</p>\n",
                           20 * MiB, "]]></description>");
    return OneLongItem("<title>Long story</title><description>",
                       "Words of a long story in plain text.\n", 20 * MiB, "</description>");
}

HostileAnswer NestedTables()
{
    constexpr int Depth = 30;
    QByteArray tables;
    // The second cell is left open for the next level's table, so the tables nest 30 deep; the
    // loop below closes as many as were opened.
    for (int level = 1; level <= Depth; ++level)
        tables += "<table border=\"1\"><tr><td>Level " + QByteArray::number(level) + "</td><td>";
    tables += "Innermost";
    for (int level = 1; level <= Depth; ++level)
        tables += "</td></tr></table>";
    HostileAnswer answer;
    answer.head = FeedHead + "\r\n";
    answer.bodyStart = ChannelStart("Table news") +
                       "<item><title>Tables</title><link>http://example.org/1</link>"
                       "<description><![CDATA[" +
                       tables + "]]></description></item>\n" + ChannelEnd;
    return answer;
}

HostileAnswer Unavailable()
{
    const QByteArray page = "<html><body><p>Down for maintenance.</p></body></html>\n";
    HostileAnswer answer;
    // The length is taken from the page, so the two agree if the text changes.
    answer.head = "HTTP/1.1 503 Service Unavailable\r\nRetry-After: 86400\r\n"
                  "Content-Type: text/html\r\nContent-Length: " +
                  QByteArray::number(page.size()) + "\r\nConnection: close\r\n\r\n";
    answer.bodyStart = page;
    return answer;
}

HostileAnswer Drip()
{
    HostileAnswer answer = Feed("Slow news");
    // One byte a second: any nonzero value makes the worker send from a timer through drip()
    // instead of pump().
    answer.dripMs = 1000;
    return answer;
}

HostileAnswer Silent()
{
    HostileAnswer answer;
    // The worker still reads and counts the request, then writes nothing and leaves the connection
    // open.
    answer.silent = true;
    return answer;
}

HostileAnswer CloseAlertOnly()
{
    HostileAnswer answer = Feed("Secure news");
    // Over TLS, end() then sends the close alert but keeps the TCP connection. Over plain TCP it
    // closes nothing.
    answer.close = false;
    return answer;
}

HostileAnswer Feed(const QByteArray &title)
{
    HostileAnswer answer;
    answer.head = FeedHead + "\r\n";
    answer.bodyStart = ChannelStart(title);
    for (int n = 1; n <= 3; ++n)
        answer.bodyStart += Item(title + ' ' + QByteArray::number(n), n);
    answer.bodyStart += ChannelEnd;
    return answer;
}

} // namespace Hostile

// The server's side in its own thread. Plain QObject connections without Q_OBJECT: it has
// no signals of its own.
class HostileWorker : public QTcpServer
{
public:
    // The counts are held by reference and must outlive the worker. The script is called in the
    // worker's thread, not in the one that made the server.
    HostileWorker(HostileServer::Script answerFor, std::optional<QSslConfiguration> tls,
                  HostileServer::Counts &counts)
        : answerFor(std::move(answerFor)), tls(std::move(tls)), counts(counts)
    {}
    ~HostileWorker() override
    {
        // These descriptors were handed over by end() and have no other owner.
        for (const int descriptor : std::as_const(heldOpen))
            ::close(descriptor);
    }
    HostileWorker(const HostileWorker &) = delete;
    HostileWorker &operator=(const HostileWorker &) = delete;

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    // State of one connection, shared by the handlers attached to its socket. When the socket is
    // deleted its handlers go, and the last reference with them.
    struct Connection
    {
        Connection() = default;
        ~Connection()
        {
            // Reached with a descriptor only if the connection ended before end() dealt with it.
            if (copy >= 0)
                ::close(copy);
        }
        Connection(const Connection &) = delete;
        Connection &operator=(const Connection &) = delete;

        // Turns null when the socket is deleted, which pump() and drip() check first.
        QPointer<QTcpSocket> socket;
        QByteArray request;
        bool answering = false;
        HostileAnswer answer;
        // Null until a request is answered, for a silent answer, and again after end().
        std::unique_ptr<AnswerStream> stream;
        QByteArray dripping; // what the drip has still to send of the last piece
        int copy = -1;       // a second descriptor of the TLS connection's socket
    };

    void onRequestBytes(const std::shared_ptr<Connection> &connection);
    void pump(const std::shared_ptr<Connection> &connection);
    void drip(const std::shared_ptr<Connection> &connection);
    void end(const std::shared_ptr<Connection> &connection);

    HostileServer::Script answerFor;
    std::optional<QSslConfiguration> tls;
    HostileServer::Counts &counts;
    QList<int> heldOpen;
};

void HostileWorker::incomingConnection(qintptr descriptor)
{
    auto connection = std::make_shared<Connection>();
    QTcpSocket *socket = nullptr;
    if (tls) {
        // A second descriptor keeps the TCP connection open once the TLS socket has sent its
        // close alert and closed its own.
        connection->copy = ::dup(int(descriptor));
        auto *secure = new QSslSocket(this);
        secure->setSslConfiguration(*tls);
        socket = secure;
    } else {
        socket = new QTcpSocket(this);
    }
    // The socket takes over the descriptor here, which must happen before encryption can start on
    // it.
    socket->setSocketDescriptor(descriptor);
    connection->socket = socket;
    connect(socket, &QTcpSocket::readyRead, socket,
            [this, connection] { onRequestBytes(connection); });
    connect(socket, &QTcpSocket::bytesWritten, socket, [this, connection](qint64 bytes) {
        counts.bytesSent += bytes;
        // Bytes leaving the socket make room for more, and this keeps a long answer going. A
        // dripped answer is left out, or its first byte would set off the rest at full speed.
        if (connection->answering && connection->answer.dripMs == 0)
            pump(connection);
    });
    // Deleting the socket also removes its drip timer and releases the connection.
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    if (tls)
        static_cast<QSslSocket *>(socket)->startServerEncryption();
}

void HostileWorker::onRequestBytes(const std::shared_ptr<Connection> &connection)
{
    QTcpSocket *socket = connection->socket;
    if (connection->answering) {
        socket->readAll(); // nothing more is asked on this connection
        return;
    }
    // The head may arrive in several parts, so they are collected until the blank line. The limit
    // is on the total: a head that fills it without a blank line gets no answer.
    connection->request += socket->read(MostRequestBytes - connection->request.size());
    if (!connection->request.contains("\r\n\r\n"))
        return;
    // Counted once the head is complete, whatever the answer, silent ones included.
    ++counts.requests;
    connection->answering = true;
    connection->answer = answerFor(connection->request);
    if (connection->answer.silent)
        return;
    connection->stream = std::make_unique<AnswerStream>(connection->answer);
    if (connection->answer.dripMs == 0) {
        pump(connection);
        return;
    }
    // As the socket's child, the timer stops when the socket goes. The direct call below sends the
    // first byte at once instead of one interval later.
    auto *timer = new QTimer(socket);
    connect(timer, &QTimer::timeout, socket, [this, connection] { drip(connection); });
    timer->start(connection->answer.dripMs);
    drip(connection);
}

void HostileWorker::pump(const std::shared_ptr<Connection> &connection)
{
    QTcpSocket *socket = connection->socket;
    // Bytes still queued when the answer ended report their writing later, and find no stream
    // here.
    if (!socket || !connection->stream)
        return;
    // Only a few pieces wait in the socket: the rest is made when the reader takes them.
    const auto queued = [socket] {
        auto *secure = qobject_cast<QSslSocket *>(socket);
        // Under TLS, bytes wait first as plain text and then encrypted; both count, or the queue
        // would outgrow its limit.
        return socket->bytesToWrite() + (secure ? secure->encryptedBytesToWrite() : 0);
    };
    // Checked before a piece is made, so the queue can pass the limit by the last piece written.
    while (queued() < MostQueued) {
        const QByteArray piece = connection->stream->next();
        if (piece.isEmpty()) {
            end(connection);
            return;
        }
        socket->write(piece);
    }
}

void HostileWorker::drip(const std::shared_ptr<Connection> &connection)
{
    QTcpSocket *socket = connection->socket;
    if (!socket || !connection->stream)
        return;
    // A new piece is fetched only when the last is used up, so the stream is made no faster than
    // it drips.
    if (connection->dripping.isEmpty())
        connection->dripping = connection->stream->next();
    if (connection->dripping.isEmpty()) {
        end(connection);
        return;
    }
    socket->write(connection->dripping.first(1));
    connection->dripping.remove(0, 1);
}

void HostileWorker::end(const std::shared_ptr<Connection> &connection)
{
    // Dropped first, so that a later bytesWritten or timer tick returns early and does not end the
    // answer twice.
    connection->stream.reset();
    QTcpSocket *socket = connection->socket;
    // Over TLS the close alert goes out either way; the TCP connection under it stays open
    // unless the answer closes.
    if (connection->copy >= 0) {
        // With the copy closed, the socket's own descriptor is the only one left here, and closing
        // that ends the TCP connection.
        if (connection->answer.close)
            ::close(connection->copy);
        else
            heldOpen << connection->copy;
        // Marks the copy as dealt with. Otherwise Connection's destructor would close a descriptor
        // already closed or now held in heldOpen.
        connection->copy = -1;
        socket->disconnectFromHost();
    } else if (connection->answer.close) {
        // Bytes still queued are written before the socket closes.
        socket->disconnectFromHost();
    }
}

// The last byte picks a loopback address, so several servers can run side by side on the same
// port.
HostileServer::HostileServer(int hostByte, Script answerFor,
                             const std::optional<QSslConfiguration> &tls)
    : host(QStringLiteral("127.0.0.%1").arg(hostByte)), secure(tls.has_value()),
      worker(new HostileWorker(std::move(answerFor), tls, counts))
{
    // The worker has no parent, as an object with one can't be moved. It is deleted in its own
    // thread when that finishes.
    worker->moveToThread(&thread);
    QObject::connect(&thread, &QThread::finished, worker, &QObject::deleteLater);
    thread.start();
    const QHostAddress address(host);
    const quint16 port = secure ? 443 : 80;
    // Listening has to start in the worker's thread. The blocking call waits for it, so listening
    // is settled when the constructor returns; the thread must already run, or the wait would not
    // end. A failure is only warned of, and the caller has to look at listening.
    QMetaObject::invokeMethod(
        worker,
        [this, address, port] {
            listening = worker->listen(address, port);
            if (!listening)
                qWarning("cannot listen on %s:%d: %s", qPrintable(address.toString()), port,
                         qPrintable(worker->errorString()));
        },
        Qt::BlockingQueuedConnection);
}

HostileServer::~HostileServer()
{
    // The worker and its connections go with the thread's end: every connection closes.
    thread.quit();
    thread.wait();
}

QString HostileServer::address(const QString &path) const
{
    // No port is given because the worker listens on the scheme's default one. The path must bring
    // its own leading slash.
    return QStringLiteral("%1://%2%3")
        .arg(secure ? QStringLiteral("https") : QStringLiteral("http"), host, path);
}

LoopHeartbeat::LoopHeartbeat()
{
    timer.setInterval(5);
    timer.setTimerType(Qt::PreciseTimer);
    // Ticks come from the event loop, so a blocked loop shows as a gap between them: ticks at 5,
    // 10 and 250 ms give a longest gap of 240.
    QObject::connect(&timer, &QTimer::timeout, [this] {
        const qint64 now = clock.elapsed();
        longest = std::max(longest.load(), now - last);
        last = now;
    });
    clock.start();
    timer.start();
}

qint64 LoopHeartbeat::longestGapMs() const
{
    // Includes the gap still running, which no tick has recorded yet: with the last tick at 250 ms
    // and a longest gap of 240, asking at 600 gives 350.
    return std::max(longest.load(), clock.elapsed() - last);
}
