// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <memory>

class QTextCodec;
class QTextDecoder;

// Turns the bytes of one HTTP response into text as they arrive, by the character encoding
// the response declares: the charset of its Content-Type header line, else the encoding of
// its XML declaration, else a byte-order mark, else the locale's. The first bytes are held
// back until that can be told (the end of the header block and of the XML declaration, within
// a bound, or the close). ISO-8859-1 and US-ASCII are read as windows-1252, as browsers do,
// since feeds so labelled carry its curly quotes. A character split between two pieces arrives
// whole; invalid bytes become U+FFFD.
class ResponseDecoder
{
public:
    ResponseDecoder();
    ~ResponseDecoder();
    ResponseDecoder(ResponseDecoder &&) noexcept;
    ResponseDecoder &operator=(ResponseDecoder &&) noexcept;

    // The text of bytes, as far as it can be told yet.
    QString decode(QByteArrayView bytes);
    // Everything still held back, at the close; an unfinished character becomes U+FFFD.
    QString finish();
    // The whole body of an answer whose head has been read apart from it, as one text, by
    // the same rules.
    QString decodeAnswer(QByteArrayView header, QByteArrayView body);
    // The same, for a body nothing else holds or will read again: the pages of its bytes go
    // back to the system as they are decoded, step by step, so that a large answer is not
    // held as bytes and as text (twice their size) at once. The body is left as long as it
    // was, its decoded pages reading as zeros. Held elsewhere too, it is only read.
    QString decodeAnswer(QByteArrayView header, QByteArray &&body);
    static constexpr qsizetype ReleaseStep = qsizetype(1) << 20;
    // How many bytes are held back.
    qsizetype held() const { return pending.size() + unfinished.size(); }
    // The encoding chosen for the body, empty until it is.
    QByteArray encoding() const;

    // The codec for an encoding label, with the browsers' reading of ISO-8859-1 and US-ASCII;
    // null when the label names none.
    static QTextCodec *codecForLabel(QByteArrayView label);

private:
    static QTextCodec *codecFor(QByteArrayView header, QByteArrayView body);
    bool decide(bool closing);
    QString release();
    QString decodeBody(QByteArrayView bytes);

    QByteArray pending;
    bool decided = false;
    qsizetype headerLength = 0;
    bool utf8 = false;
    QByteArray unfinished; // the start of a UTF-8 sequence cut by the piece's end
    std::unique_ptr<QTextDecoder> head;
    std::unique_ptr<QTextDecoder> body;
    QTextCodec *bodyCodec = nullptr;
};
