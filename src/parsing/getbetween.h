// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringView>

// The text between the first opening tag openTag ("<title>") and the first closing tag
// closeTag ("</title>"), both found without regard to case as whole names outside CDATA
// sections and comments; the opening tag may carry attributes. The text is cut from text
// itself and decoded as XML text (kept as written when the opening tag says type="xhtml").
// Empty when the closing tag stands before the end of the opening tag.
QString GetBetween(const QString &text, const QString &openTag, const QString &closeTag);

// The cut of GetBetween, not yet decoded, for a caller that found the tags itself: openAt
// and closeAt are 1-based positions in text (0 when absent), openLength the opening tag's
// length. An absent opening tag counts as position 0, so the cut starts at its length.
QStringView RawBetween(QStringView text, qsizetype openAt, qsizetype openLength, qsizetype closeAt);

// A value as the reader shows it: raw decoded as XML text, or kept as written when its
// opening tag openingTag says it holds XHTML markup.
QString ValueText(QStringView openingTag, QStringView raw);
