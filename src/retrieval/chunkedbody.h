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
    // Appends the body bytes of this piece of the stream to out; bytes past the last chunk
    // and its trailer are dropped.
    void take(QByteArrayView bytes, QByteArray &out);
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
