#pragma once

#include <QString>
#include <QStringView>

// The text between the first openTag and the first closeTag, both found without regard to
// case, cut from text itself, with "&quot;", "&lt;" and "&gt;" decoded. Empty when the
// closing tag stands before the end of the opening tag.
QString GetBetween(const QString &text, const QString &openTag, const QString &closeTag);

// The same, for a caller that already holds upper, the UpperText copy of text (or the
// matching slice of a larger copy), and passes both tags upper-cased. Searching the copy the
// caller made once keeps a parse linear however many values it takes out of one text.
QString GetBetweenUpper(QStringView text, QStringView upper, QStringView upperOpenTag,
                        QStringView upperCloseTag);
