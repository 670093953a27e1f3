// SPDX-License-Identifier: GPL-3.0-or-later
#include "parsing/textformat.h"

#include <QRegularExpression>

bool ReadsAsHtml(QStringView text, TextFormat format)
{
    switch (format) {
    case TextFormat::Plain:
        return false;
    case TextFormat::Html:
        return true;
    case TextFormat::Unstated:
        break;
    }
    // A tag opens with a letter, "/" or "!" right after "<"; "a < b" or "<3" is text.
    // A reference is "&name;" or "&#digits;".
    static const QRegularExpression markup(
        QStringLiteral(R"re(<[A-Za-z/!]|&(?:[A-Za-z][A-Za-z0-9]*|#[0-9]+|#[xX][0-9A-Fa-f]+);)re"));
    return markup.match(text).hasMatch();
}
