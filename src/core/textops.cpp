// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/textops.h"

qsizetype FindText(const QString &text, const QString &pattern)
{
    // indexOf gives -1 for no match, which becomes 0; an empty pattern gives 1.
    return text.indexOf(pattern, 0, Qt::CaseSensitive) + 1;
}

QString UpperText(const QString &text)
{
    QString upper(text.size(), Qt::Uninitialized);
    const char16_t *from = reinterpret_cast<const char16_t *>(text.constData());
    char16_t *to = reinterpret_cast<char16_t *>(upper.data());
    for (qsizetype i = 0; i < text.size(); ++i)
        to[i] = UpperUnit(from[i]);
    return upper;
}

QString MidText(const QString &text, qsizetype start, qsizetype length)
{
    // Checked before the shift to Qt's 0-based positions. A length past the end is cut: start 3,
    // length 9 in "abcd" gives "cd".
    if (start < 1 || length <= 0 || start > text.size())
        return {};
    return text.mid(start - 1, length);
}

QString ReplaceAll(const QString &text, const QString &find, const QString &with)
{
    // Qt would insert the replacement around every character for an empty find.
    if (find.isEmpty())
        return text;
    QString result = text;
    return result.replace(find, with, Qt::CaseSensitive);
}

qsizetype HeaderBlockEnd(QByteArrayView bytes)
{
    // In "A\r\n\r\n" the first LF is at 2, so the result is 5.
    for (qsizetype i = 0; i + 1 < bytes.size(); ++i) {
        if (bytes[i] != '\n')
            continue;
        if (bytes[i + 1] == '\n')
            return i + 2;
        if (bytes[i + 1] == '\r' && i + 2 < bytes.size() && bytes[i + 2] == '\n')
            return i + 3;
    }
    return -1;
}
