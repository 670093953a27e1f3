// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <memory>

// Inflates the body of an answer sent with Content-Encoding gzip, x-gzip or deflate, piece
// by piece as it arrives. The bytes, not the label, tell the form: gzip by its magic, zlib by
// its header, else raw deflate; servers mix up the labels. A body that does not inflate from
// its first bytes was never compressed and is given back as it came; one whose inflated
// bytes are a gzip stream again (compressed twice) is inflated once more. A stream that
// turns out corrupt gives what was inflated up to the fault and nothing after; output stops
// at a bound, so a small stream that inflates to gigabytes costs no more memory than a plain
// answer of that bound. One call inflates a step at most, so that a stream that inflates a
// thousandfold keeps no step of the event loop long; the rest waits for resume().
class Inflater
{
public:
    // The most a body may hold, inflated or not.
    static constexpr qsizetype DefaultLimit = qsizetype(64) * 1024 * 1024;
    // The most one call inflates: a few milliseconds of zlib (a 64 MB stream of zeros, its
    // slowest kind, took 290 ms in one go).
    static constexpr qsizetype StepOutput = qsizetype(1) * 1024 * 1024;

    explicit Inflater(qsizetype limit = DefaultLimit);
    ~Inflater();
    Inflater(const Inflater &) = delete;
    Inflater &operator=(const Inflater &) = delete;

    // Appends what this piece of the stream gives to out, a step at most; while busy() the
    // piece waits behind what came before.
    void inflate(QByteArrayView bytes, QByteArray &out);
    QByteArray inflate(QByteArrayView bytes);
    // Whether input taken is still to be inflated, by resume().
    bool busy() const;
    // Inflates the next step of what waits.
    void resume(QByteArray &out);
    // No more input comes: inflates all that waits and appends what was held back to tell
    // the form.
    void finish(QByteArray &out);

    // Whether the stream was corrupt or went past the limit; later input is dropped.
    bool stopped() const;
    // Whether the output reached the limit with more to come.
    bool pastLimit() const;
    // Whether the stream reached its proper end.
    bool complete() const;
    // Whether the bytes are being read as they came, not inflated.
    bool passedThrough() const { return state == State::Plain; }

private:
    enum class State
    {
        Sniffing, // fewer bytes than tell the form
        Running,
        Ended,
        Stopped,
        Plain
    };
    void run(QByteArrayView bytes, QByteArray &out);
    bool begin(QByteArrayView first);
    // Keeps bytes within the limit; what is over it is dropped and the stream stopped.
    void append(QByteArrayView bytes, QByteArray &out);
    // The inflated bytes go on, through a second inflater when they are gzip again.
    void deliver(QByteArrayView bytes, QByteArray &out);
    void giveUp(QByteArray &out);
    void commit(QByteArray &out);

    struct Stream;
    std::unique_ptr<Stream> stream;
    std::unique_ptr<Inflater> inner;
    qsizetype limit;
    qsizetype produced = 0;
    State state = State::Sniffing;
    // Whether the bytes have shown that they inflate; the gzip magic shows it at once.
    bool proven = false;
    bool overLimit = false;
    // A step ended with zlib owing output or with input left, which is in pending; input
    // that comes while busy waits there too.
    bool owed = false;
    QByteArray pending;
    // Whether the output is looked at for a second gzip stream; never inside the second.
    bool mayNest = true;
    bool nestDecided = false;
    QByteArray opening; // the first bytes, until they tell the form
    QByteArray held;    // the input until it is proven, given back as it came if it fails
    QByteArray trial;   // the output until the input is proven
    QByteArray lead;    // the first output bytes, until they tell a second stream or not
};
