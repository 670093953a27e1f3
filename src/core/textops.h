// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>

// Text helpers with 1-based positions, as the feed handling counts them.

// Position of the first exact occurrence of pattern, or 0.
qsizetype FindText(const QString &text, const QString &pattern);

// One UTF-16 unit upper-cased. Simple case mapping only: "ß" stays "ß" instead of growing
// into "SS", so an upper-cased copy keeps the length and every position.
inline char16_t UpperUnit(char16_t c)
{
    if (c < 0x80)
        return c >= u'a' && c <= u'z' ? char16_t(c - (u'a' - u'A')) : c;
    const char32_t u = QChar::toUpper(char32_t(c));
    return u <= 0xFFFF ? char16_t(u) : c;
}

// Whether UpperText(text) begins with upperPattern, without making the copy, so a position
// found this way is the one that searching the copy finds.
inline bool StartsWithUpper(QStringView text, QStringView upperPattern)
{
    if (text.size() < upperPattern.size())
        return false;
    for (qsizetype i = 0; i < upperPattern.size(); ++i) {
        if (UpperUnit(text[i].unicode()) != upperPattern[i].unicode())
            return false;
    }
    return true;
}

// Upper case one UTF-16 unit at a time, so the copy keeps the length and every position.
QString UpperText(const QString &text);

// At most length characters from start; empty past the end or for a length of 0 or less.
QString MidText(const QString &text, qsizetype start, qsizetype length);

// Every occurrence of find, left to right without overlap, replaced by with.
QString ReplaceAll(const QString &text, const QString &find, const QString &with);

// Where an HTTP header block ends in the bytes of an answer, right after its empty line
// (LF or CRLF line ends); -1 while it has not.
qsizetype HeaderBlockEnd(QByteArrayView bytes);
