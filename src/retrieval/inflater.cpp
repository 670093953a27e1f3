// SPDX-License-Identifier: GPL-3.0-or-later
#include "retrieval/inflater.h"

#include <algorithm>
#include <utility>
#include <zlib.h>

namespace {

constexpr int GzipWindow = 16 + MAX_WBITS; // zlib reads the gzip wrapper itself
constexpr int ZlibWindow = MAX_WBITS;
constexpr int RawWindow = -MAX_WBITS;
constexpr qsizetype OutputStep = qsizetype(64) * 1024;
// Input that inflates this far without a fault is taken as compressed. Text read as raw
// deflate breaks within a hundred bytes (measured on a hundred thousand random lines: at most
// 100), or ends a stream early with text left after it.
constexpr qsizetype ProofBytes = 1024;

bool isGzipMagic(QByteArrayView bytes)
{
    return bytes.size() >= 2 && uchar(bytes[0]) == 0x1f && uchar(bytes[1]) == 0x8b;
}

// A zlib header: method 8 in the low nibble of the first byte, and the two bytes as a
// big-endian number a multiple of 31. A raw deflate stream rarely passes both.
bool isZlibHeader(QByteArrayView bytes)
{
    const uchar first = uchar(bytes[0]);
    const uchar second = uchar(bytes[1]);
    return (first & 0x0F) == Z_DEFLATED && (first >> 4) <= 7 && ((first << 8) | second) % 31 == 0;
}

} // namespace

struct Inflater::Stream
{
    z_stream z{};
    bool open = false;
    int window = RawWindow;
    ~Stream()
    {
        if (open)
            inflateEnd(&z);
    }
};

Inflater::Inflater(qsizetype limit) : stream(std::make_unique<Stream>()), limit(limit) {}

Inflater::~Inflater() = default;

bool Inflater::busy() const
{
    return owed || !pending.isEmpty() || (inner && inner->busy());
}

bool Inflater::stopped() const
{
    return state == State::Stopped || overLimit || (inner && inner->stopped());
}

bool Inflater::pastLimit() const
{
    return overLimit || (inner && inner->pastLimit());
}

bool Inflater::complete() const
{
    return state == State::Ended && proven && (!inner || inner->complete());
}

QByteArray Inflater::inflate(QByteArrayView bytes)
{
    QByteArray out;
    inflate(bytes, out);
    return out;
}

bool Inflater::begin(QByteArrayView first)
{
    if (isGzipMagic(first))
        stream->window = GzipWindow;
    else if (isZlibHeader(first))
        stream->window = ZlibWindow;
    stream->open = inflateInit2(&stream->z, stream->window) == Z_OK;
    // The gzip magic is taken at its word; the other two forms must show that they inflate.
    proven = stream->window == GzipWindow;
    return stream->open;
}

void Inflater::inflate(QByteArrayView bytes, QByteArray &out)
{
    if (bytes.isEmpty())
        return;
    if (busy()) {
        pending += bytes;
        return;
    }
    switch (state) {
    case State::Plain:
        append(bytes, out);
        return;
    case State::Stopped:
        return;
    case State::Sniffing: {
        // The form is told by the first two bytes, which may come apart.
        opening += bytes;
        if (opening.size() < 2)
            return;
        const QByteArray first = std::exchange(opening, QByteArray());
        if (!begin(first)) {
            state = State::Stopped;
            return;
        }
        state = State::Running;
        run(first, out);
        return;
    }
    case State::Ended:
        if (!proven) {
            // A raw stream that ended with more to come was text that happened to end one.
            giveUp(out);
            append(bytes, out);
            return;
        }
        // A gzip member that ended with its piece may be followed by another in the next.
        if (stream->window != GzipWindow || uchar(bytes[0]) != 0x1f ||
            (bytes.size() > 1 && uchar(bytes[1]) != 0x8b) || inflateReset(&stream->z) != Z_OK)
            return;
        state = State::Running;
        break;
    case State::Running:
        break;
    }
    run(bytes, out);
}

void Inflater::resume(QByteArray &out)
{
    if (inner && inner->busy()) {
        inner->resume(out);
        if (inner->stopped())
            state = State::Stopped;
        if (inner->busy())
            return;
    }
    const bool midStream = std::exchange(owed, false);
    const QByteArray rest = std::exchange(pending, QByteArray());
    // Mid-stream, zlib goes on where it paused; input that only waited behind the second
    // stream starts afresh.
    if (midStream)
        run(rest, out);
    else
        inflate(rest, out);
}

void Inflater::run(QByteArrayView bytes, QByteArray &out)
{
    if (!proven)
        held += bytes;
    z_stream &z = stream->z;
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.data()));
    z.avail_in = uInt(bytes.size());
    const qsizetype start = out.size();
    bool fault = false;
    QByteArray step; // the output on its way through a check, never more than a step
    while (state == State::Running) {
        // A step's worth of output without a fault proves the bytes as well as a kilobyte of
        // input does, and a bomb's first kilobyte alone inflates to a megabyte.
        if (!proven && trial.size() >= StepOutput)
            commit(out);
        // A step's worth, or a second stream that has its own to work through: the rest
        // waits. Never before the bytes are proven.
        if (proven && (out.size() - start >= StepOutput || (inner && inner->busy()))) {
            pending = QByteArray(reinterpret_cast<const char *>(z.next_in), qsizetype(z.avail_in));
            owed = true;
            return;
        }
        // Inflated straight into the body where nothing stands between.
        const bool direct = proven && !inner && (!mayNest || nestDecided);
        QByteArray &target = !proven ? trial : direct ? out : step;
        // One byte past the limit tells a stream that goes on from one that ends there.
        const qsizetype room = std::min(OutputStep, limit + 1 - produced);
        const qsizetype before = target.size();
        target.resize(before + room);
        z.next_out = reinterpret_cast<Bytef *>(target.data() + before);
        z.avail_out = uInt(room);
        const int result = ::inflate(&z, Z_NO_FLUSH);
        qsizetype made = room - qsizetype(z.avail_out);
        produced += made;
        if (produced > limit) {
            made -= produced - limit;
            produced = limit;
            overLimit = true;
            state = State::Stopped;
        }
        target.resize(before + made);
        if (&target == &step) {
            deliver(step, out);
            step.resize(0);
        }
        if (state != State::Running)
            break;
        if (result == Z_STREAM_END) {
            if (!proven && stream->window == RawWindow && z.avail_in > 0) {
                fault = true; // text after the end: it was never compressed
                break;
            }
            // gzip allows several members one after the other; they make one body.
            if (stream->window == GzipWindow && z.avail_in > 0 && inflateReset(&z) == Z_OK)
                continue;
            state = State::Ended;
        } else if (result == Z_BUF_ERROR || (result == Z_OK && z.avail_in == 0 && made < room)) {
            break; // all input taken; the stream goes on in the next piece
        } else if (result != Z_OK) {
            fault = true;
            if (proven)
                state = State::Stopped; // corrupt: keep what came before the fault
            break;
        }
    }
    if (proven)
        return;
    if (fault) {
        giveUp(out);
        return;
    }
    // A zlib stream's end is checked by its checksum; a raw one's is not until the body ends.
    const bool checkedEnd = state == State::Ended && stream->window == ZlibWindow;
    if (checkedEnd || overLimit || held.size() >= ProofBytes)
        commit(out);
}

void Inflater::append(QByteArrayView bytes, QByteArray &out)
{
    if (overLimit)
        return;
    if (bytes.size() > limit - produced) {
        bytes = bytes.first(limit - produced);
        overLimit = true;
    }
    produced += bytes.size();
    out += bytes;
}

void Inflater::deliver(QByteArrayView bytes, QByteArray &out)
{
    if (bytes.isEmpty())
        return;
    if (inner) {
        inner->inflate(bytes, out);
        if (inner->stopped())
            state = State::Stopped; // the rest could only feed a stream that takes no more
        return;
    }
    if (!mayNest || nestDecided) {
        out += bytes;
        return;
    }
    lead += bytes;
    if (lead.size() < 2)
        return;
    nestDecided = true;
    const QByteArray first = std::exchange(lead, QByteArray());
    if (!isGzipMagic(first)) {
        out += first;
        return;
    }
    // Compressed twice: a server that gzips what is stored gzipped. Once more, no further.
    inner = std::make_unique<Inflater>(limit);
    inner->mayNest = false;
    deliver(first, out);
}

void Inflater::giveUp(QByteArray &out)
{
    state = State::Plain;
    produced = 0;
    overLimit = false;
    trial.clear();
    append(std::exchange(held, QByteArray()), out);
}

void Inflater::commit(QByteArray &out)
{
    proven = true;
    held.clear();
    deliver(std::exchange(trial, QByteArray()), out);
}

void Inflater::finish(QByteArray &out)
{
    while (busy())
        resume(out);
    if (state == State::Sniffing) {
        state = State::Plain;
        append(std::exchange(opening, QByteArray()), out);
        return;
    }
    if (state == State::Plain)
        return;
    if (!proven) {
        // Inflated without a fault to the end of the body: compressed, whole or cut short.
        if (trial.isEmpty())
            giveUp(out);
        else
            commit(out);
    }
    if (!nestDecided && !lead.isEmpty()) {
        nestDecided = true;
        out += std::exchange(lead, QByteArray());
    }
    if (inner)
        inner->finish(out);
}
