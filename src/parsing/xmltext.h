// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/textops.h"

#include <QString>
#include <QStringView>
#include <optional>

// Appends raw as XML character data, in one pass: the five predefined entities and numeric
// references that name a character XML allows are replaced; a reference that is not well
// formed, or names no such character, stays as written. A CDATA section gives its content
// exactly. Markup outside CDATA is kept as written.
void AppendXmlText(QString &to, QStringView raw);

inline QString XmlText(QStringView raw)
{
    QString text;
    AppendXmlText(text, raw);
    return text;
}

inline bool IsXmlSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

// A CDATA section or a comment starting at the "<" at p hides whatever looks like tags in
// it: the position right after it, or -1 when none starts at p or it is never closed.
qsizetype EndOfHiddenMarkup(QStringView text, qsizetype p);

// The position right after the ">" that ends the tag whose "<" is at p, passing over
// quoted attribute values; -1 when the tag never ends.
qsizetype EndOfTag(QStringView text, qsizetype p);

// Whether rest begins with the upper-case name of an element (for example u"<ITEM" or
// u"</ITEM"), compared as UpperText would upper-case it, and the name ends there: followed
// by ">", "/" or white space, so "<items>" does not open an item.
inline bool StartsWithName(QStringView rest, QStringView upperName)
{
    if (!StartsWithUpper(rest, upperName))
        return false;
    if (rest.size() == upperName.size())
        return false;
    const QChar after = rest[upperName.size()];
    return after == u'>' || after == u'/' || IsXmlSpace(after);
}

// The length of the closing tag upperName (u"</TITLE") with its optional white space and
// ">" at the start of rest; 0 when rest does not begin with it.
qsizetype ClosingTagLength(QStringView rest, QStringView upperName);

// The value of the attribute name in the opening tag tag ("<link rel=... >"), decoded;
// nothing when the tag does not carry it. Names are compared exactly, as XML does.
std::optional<QString> AttributeOf(QStringView tag, QStringView name);
