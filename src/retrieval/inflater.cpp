// SPDX-License-Identifier: GPL-3.0-or-later
#include "retrieval/inflater.h"

#include <QList>
#include <algorithm>
#include <utility>
#include <zlib.h>

namespace {

constexpr int GzipWindow = 16 + MAX_WBITS; // zlib reads the gzip wrapper itself
constexpr int ZlibWindow = MAX_WBITS;
constexpr int RawWindow = -MAX_WBITS;
constexpr qsizetype OutputStep = qsizetype(64) * 1024;

// A zlib header: method 8 in the low nibble of the first byte, and the two bytes as a
// big-endian number a multiple of 31. A raw deflate stream rarely passes both.
bool isZlibHeader(unsigned char first, unsigned char second)
{
    return (first & 0x0F) == Z_DEFLATED && (first >> 4) <= 7 && ((first << 8) | second) % 31 == 0;
}

} // namespace

struct Inflater::Stream
{
    z_stream z{};
    bool open = false;
    ~Stream()
    {
        if (open)
            inflateEnd(&z);
    }
};

Inflater::Inflater(Format format, qsizetype limit)
    : stream(std::make_unique<Stream>()), format(format), limit(limit)
{}

Inflater::~Inflater() = default;

bool Inflater::start(QByteArrayView first)
{
    int window = GzipWindow;
    if (format == Format::Deflate)
        window = isZlibHeader(uchar(first[0]), uchar(first[1])) ? ZlibWindow : RawWindow;
    stream->open = inflateInit2(&stream->z, window) == Z_OK;
    return stream->open;
}

QByteArray Inflater::inflate(QByteArrayView bytes)
{
    // A gzip member that ended with its piece may be followed by another in the next.
    if (state == State::Ended && format == Format::Gzip && !bytes.isEmpty() &&
        uchar(bytes[0]) == 0x1f && (bytes.size() < 2 || uchar(bytes[1]) == 0x8b) &&
        inflateReset(&stream->z) == Z_OK)
        state = State::Running;
    if (state == State::Stopped || state == State::Ended || bytes.isEmpty())
        return {};
    QByteArray input;
    if (state == State::Starting) {
        // A deflate stream's form is told by its first two bytes, which may come apart.
        opening += bytes.toByteArray();
        if (format == Format::Deflate && opening.size() < 2)
            return {};
        if (!start(opening)) {
            state = State::Stopped;
            return {};
        }
        state = State::Running;
        input = std::exchange(opening, QByteArray());
        bytes = input;
    }

    QByteArray out;
    z_stream &z = stream->z;
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.data()));
    z.avail_in = uInt(bytes.size());
    while (state == State::Running) {
        const qsizetype room = std::min(OutputStep, limit - produced);
        if (room <= 0) {
            state = State::Stopped; // past the limit: the rest is not inflated
            break;
        }
        const qsizetype before = out.size();
        out.resize(before + room);
        z.next_out = reinterpret_cast<Bytef *>(out.data() + before);
        z.avail_out = uInt(room);
        const int result = ::inflate(&z, Z_NO_FLUSH);
        const qsizetype made = room - qsizetype(z.avail_out);
        out.resize(before + made);
        produced += made;
        if (result == Z_STREAM_END) {
            // gzip allows several members one after the other; they make one body.
            if (format == Format::Gzip && z.avail_in > 0 && inflateReset(&z) == Z_OK)
                continue;
            state = State::Ended;
        } else if (result == Z_BUF_ERROR || (result == Z_OK && z.avail_in == 0 && made < room)) {
            break; // all input taken; the stream goes on in the next piece
        } else if (result != Z_OK) {
            state = State::Stopped; // corrupt: keep what came before the fault
        }
    }
    return out;
}
