// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <memory>

// Inflates the body of an answer sent with Content-Encoding gzip, x-gzip or deflate, piece
// by piece as it arrives. "deflate" comes zlib-wrapped from some servers and raw from others;
// the first two bytes tell which. A stream that turns out corrupt gives what was inflated up
// to the fault and nothing after; output stops at a bound, so a small stream that inflates to
// gigabytes costs no more memory than a plain answer of that bound.
class Inflater
{
public:
    enum class Format { Gzip, Deflate };
    static constexpr qsizetype DefaultLimit = qsizetype(64) * 1024 * 1024;

    explicit Inflater(Format format, qsizetype limit = DefaultLimit);
    ~Inflater();
    Inflater(const Inflater &) = delete;
    Inflater &operator=(const Inflater &) = delete;

    // The inflated bytes of this piece of the stream.
    QByteArray inflate(QByteArrayView bytes);
    // Whether the stream was corrupt or went past the limit; later input is dropped.
    bool stopped() const { return state == State::Stopped; }
    // Whether the stream reached its proper end.
    bool complete() const { return state == State::Ended; }

private:
    enum class State { Starting, Running, Ended, Stopped };
    bool start(QByteArrayView first);

    struct Stream;
    std::unique_ptr<Stream> stream;
    Format format;
    qsizetype limit;
    qsizetype produced = 0;
    State state = State::Starting;
    QByteArray opening; // the first byte of a deflate stream, until the second tells its form
};
