// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target for GetBetween.
//
// Input: the opening tag, a line feed, the closing tag, a line feed, then the text. A line
// feed never reaches the parser (the reader joins the answer's lines), so it is free as a
// separator; the text itself may still hold more of them. Missing parts are empty.

#include "parsing/getbetween.h"

#include <QByteArrayView>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "fuzz_getbetween: %s\n", what);
    std::abort();
}

// The next part up to the separator, or the rest when there is none.
QByteArrayView takePart(QByteArrayView &input)
{
    const qsizetype end = input.indexOf('\n');
    if (end < 0) {
        const QByteArrayView part = input;
        input = {};
        return part;
    }
    const QByteArrayView part = input.first(end);
    input = input.sliced(end + 1);
    return part;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArrayView input(data, static_cast<qsizetype>(size));
    const QString openTag = QString::fromUtf8(takePart(input));
    const QString closeTag = QString::fromUtf8(takePart(input));
    const QString text = QString::fromUtf8(input);

    const QString result = GetBetween(text, openTag, closeTag);

    // A cut of the text whose entities can only shrink.
    if (result.size() > text.size())
        fail("result longer than the text");
    // Without references or sections nothing is decoded, so the result stands in the text.
    if (!text.contains(u'&') && !text.contains(u"<![CDATA[") && !text.contains(result))
        fail("result is not a piece of the text");
    return 0;
}
