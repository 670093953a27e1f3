// SPDX-License-Identifier: GPL-3.0-or-later
#include "retrieval/chunkedbody.h"

#include <algorithm>

namespace {

// A size line or a trailer line longer than this is no chunked stream.
constexpr qsizetype LongestLine = 4096;
// Sixteen hex digits would overflow the count.
constexpr qsizetype MostSizeDigits = 15;

} // namespace

// Adds up to the next line feed to line, which lives across calls, so a line split between two
// reads is joined. True only once the line feed has come; the caller then clears line.
bool ChunkedBody::takeLine(QByteArrayView &bytes)
{
    const qsizetype end = bytes.indexOf('\n');
    const QByteArrayView part = end < 0 ? bytes : bytes.first(end);
    line += part;
    bytes = end < 0 ? QByteArrayView() : bytes.sliced(end + 1);
    // Checked even without a line feed, so an endless line cannot keep growing the buffer.
    if (line.size() > LongestLine) {
        state = State::Broken;
        return false;
    }
    return end >= 0;
}

void ChunkedBody::readSize()
{
    // "1a2b;name=value": the extensions say nothing the reader needs.
    QByteArrayView digits = QByteArrayView(line).trimmed();
    if (const qsizetype semicolon = digits.indexOf(';'); semicolon >= 0)
        digits = digits.first(semicolon).trimmed();
    bool ok = false;
    // "1a2b;name=value" gives 6699. An empty line or one with too many digits leaves ok false and
    // breaks the stream.
    const qint64 size = digits.size() <= MostSizeDigits ? digits.toLongLong(&ok, 16) : -1;
    line.clear();
    if (!ok || size < 0) {
        state = State::Broken;
        return;
    }
    remaining = size;
    // Data is entered only with remaining above 0, so take never returns an empty run while bytes
    // are left.
    state = size == 0 ? State::Trailer : State::Data;
}

QByteArrayView ChunkedBody::take(QByteArrayView &bytes)
{
    while (!bytes.isEmpty()) {
        switch (state) {
        case State::Size:
            if (takeLine(bytes))
                readSize();
            break;
        case State::Data: {
            const QByteArrayView part =
                bytes.first(qsizetype(std::min<qint64>(remaining, bytes.size())));
            bytes = bytes.sliced(part.size());
            remaining -= part.size();
            if (remaining == 0)
                state = State::DataEnd;
            return part;
        }
        case State::DataEnd:
            if (takeLine(bytes)) {
                // The line feed is already gone and trimming removes the CR; anything else means
                // the chunk ran past its stated size.
                const bool empty = QByteArrayView(line).trimmed().isEmpty();
                line.clear();
                state = empty ? State::Size : State::Broken;
            }
            break;
        case State::Trailer:
            if (takeLine(bytes)) {
                // Trailer fields are dropped one by one until the empty line: "0", then an empty
                // line, ends the body.
                const bool last = QByteArrayView(line).trimmed().isEmpty();
                line.clear();
                if (last)
                    state = State::Done;
            }
            break;
        case State::Done:
        case State::Broken:
            // Emptying bytes ends this loop and the caller's.
            bytes = {};
            break;
        }
    }
    return {};
}
