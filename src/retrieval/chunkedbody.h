// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>

// Joins the chunks of a body sent with "Transfer-Encoding: chunked" as they arrive. Hand
// written: Qt reads chunked bodies only inside its own HTTP client, and the reader speaks
// HTTP over its own socket to keep its exact request bytes.
class ChunkedBody
{
public:
    // Takes bytes from the front of the stream up to the end of the next run of body bytes,
    // and returns that run, a view into bytes; empty once bytes are used up. Bytes past the
    // last chunk and its trailer are dropped. Views, so that the body is copied only where it
    // is kept.
    QByteArrayView take(QByteArrayView &bytes);
    // The last chunk and the trailer after it have come.
    bool complete() const { return state == State::Done; }
    // The stream broke the chunked form; later input is dropped.
    bool broken() const { return state == State::Broken; }

private:
    enum class State
    {
        Size,
        Data,
        DataEnd,
        Trailer,
        Done,
        Broken
    };
    // A line of the size or trailer: kept until its line feed comes.
    bool takeLine(QByteArrayView &bytes);
    void readSize();

    State state = State::Size;
    QByteArray line;
    qint64 remaining = 0;
};
