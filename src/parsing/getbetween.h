#pragma once

#include "core/textops.h"

#include <QString>
#include <QStringView>

// The text between the first openTag and the first closeTag, both found without regard to
// case, cut from text itself, with "&quot;", "&lt;" and "&gt;" decoded. Empty when the
// closing tag stands before the end of the opening tag.
QString GetBetween(const QString &text, const QString &openTag, const QString &closeTag);

// The cut and the decoding of GetBetween, for a caller that found the tags itself: openAt
// and closeAt are 1-based positions in text (0 when absent), openLength the opening tag's
// length. An absent opening tag counts as position 0, so the cut starts at its length.
QString CutBetween(QStringView text, qsizetype openAt, qsizetype openLength, qsizetype closeAt);

// The same cut, not yet decoded.
QStringView RawBetween(QStringView text, qsizetype openAt, qsizetype openLength, qsizetype closeAt);

// Appends raw with "&quot;", "&lt;" and "&gt;" decoded; never longer than raw.
void AppendDecoded(QString &to, QStringView raw);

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
