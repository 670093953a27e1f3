// SPDX-License-Identifier: GPL-3.0-or-later
#include "parsing/xmltext.h"

namespace {

// Reads pieces of XML straight from a string, without a parser or any state kept between calls.
// One part turns a raw value into its text, resolving references and unwrapping CDATA sections in
// a single pass, so what a reference yields is not read again: "&amp;lt;" gives "&lt;". The other
// part finds where comments, sections and tags end and picks an attribute out of a tag. Malformed
// input raises no error: text stays as written, and the searches answer -1, 0 or nothing.
constexpr QStringView CdataStart = u"<![CDATA[";
constexpr QStringView CdataEnd = u"]]>";
constexpr QStringView CommentStart = u"<!--";
constexpr QStringView CommentEnd = u"-->";

// Leaves out NUL, most controls, the surrogates, U+FFFE and U+FFFF. Only numeric references are
// tested with it; characters that stand in the raw text pass unchecked.
bool isXmlChar(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// Gives -1 for what is no digit in this base, so "a" is 10 in base 16 and ends a decimal reference
// as invalid.
int digitValue(QChar c, int base)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (base == 16 && u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (base == 16 && u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// The reference at the "&" that begins rest: how many characters it takes and what it
// stands for, or 0 when it stays as written.
qsizetype reference(QStringView rest, QString &to)
{
    static constexpr struct
    {
        QStringView name;
        char16_t c;
    } Entities[] = {
        {u"&amp;", u'&'}, {u"&lt;", u'<'}, {u"&gt;", u'>'}, {u"&quot;", u'"'}, {u"&apos;", u'\''}};
    // The shortest form has more characters than this; the test makes rest[1] and rest[2] safe to
    // read.
    if (rest.size() < 3)
        return 0;
    if (rest[1] != u'#') {
        for (const auto &entity : Entities) {
            if (rest.startsWith(entity.name)) {
                to.append(QChar(entity.c));
                return entity.name.size();
            }
        }
        return 0;
    }
    // "&#" digits ";" or "&#x" hex digits ";", the x in lower case as XML writes it.
    const int base = rest[2] == u'x' ? 16 : 10;
    qsizetype i = base == 16 ? 3 : 2;
    const qsizetype first = i;
    char32_t value = 0;
    for (; i < rest.size() && rest[i] != u';'; ++i) {
        const int digit = digitValue(rest[i], base);
        if (digit < 0)
            return 0;
        // "&#65;" goes through 6 to 65 and returns 5, the ";" included.
        value = value * base + char32_t(digit);
        if (value > 0x10FFFF)
            return 0; // also keeps the sum from overflowing
    }
    // Refuses "&#;", a reference without its ";", and a number such as 0 or 0xD800. Nothing has
    // been appended to the target by then, so the caller can keep the "&".
    if (i == first || i == rest.size() || !isXmlChar(value))
        return 0;
    // A value above U+FFFF becomes two UTF-16 units, which a single QChar could not hold.
    const char32_t character[1] = {value};
    to.append(QString::fromUcs4(character, 1));
    return i + 1;
}

} // namespace

void AppendXmlText(QString &to, QStringView raw)
{
    // Most values hold neither references nor sections: one search, one copy.
    qsizetype special = 0;
    while (special < raw.size() && raw[special] != u'&' && raw[special] != u'<')
        ++special;
    if (special == raw.size()) {
        to.append(raw);
        return;
    }
    // Enough for the whole result, as a reference or section is never shorter than what replaces
    // it.
    to.reserve(to.size() + raw.size());
    qsizetype copied = 0;
    for (qsizetype i = special; i < raw.size();) {
        const QChar c = raw[i];
        if (c == u'&') {
            // The plain text before the "&" goes first, because reference() appends to the same
            // string. In "a&lt;b" this copies "a", "<" follows, and copied moves to 5, where "b"
            // begins.
            to.append(raw.sliced(copied, i - copied));
            const qsizetype taken = reference(raw.sliced(i), to);
            if (taken == 0) {
                to.append(c);
                ++i;
            } else {
                i += taken;
            }
            copied = i;
        } else if (c == u'<' && raw.sliced(i).startsWith(CdataStart)) {
            const qsizetype end = raw.indexOf(CdataEnd, i + CdataStart.size());
            if (end < 0) {
                ++i; // never closed: no section, kept as written
                continue;
            }
            to.append(raw.sliced(copied, i - copied));
            // Copied as it stands, so "&amp;" inside a section stays five characters.
            to.append(raw.sliced(i + CdataStart.size(), end - i - CdataStart.size()));
            i = end + CdataEnd.size();
            copied = i;
        } else {
            ++i;
        }
    }
    to.append(raw.sliced(copied));
}

qsizetype EndOfHiddenMarkup(QStringView text, qsizetype p)
{
    // Needs p within the text. The result is the position just past the end mark; -1 means either
    // that nothing of the kind begins at p or that it is never closed, and the caller cannot tell
    // which.
    const QStringView rest = text.sliced(p);
    if (rest.startsWith(CdataStart)) {
        const qsizetype end = text.indexOf(CdataEnd, p + CdataStart.size());
        return end < 0 ? -1 : end + CdataEnd.size();
    }
    if (rest.startsWith(CommentStart)) {
        // The search starts behind the opening mark, so the dashes of "<!-->" do not close it as
        // well.
        const qsizetype end = text.indexOf(CommentEnd, p + CommentStart.size());
        return end < 0 ? -1 : end + CommentEnd.size();
    }
    return -1;
}

qsizetype EndOfTag(QStringView text, qsizetype p)
{
    // Null outside a quoted value, else the mark that opened it. A ">" between quotes is skipped:
    // <a t="x>y"> ends at 11, not at 8.
    QChar quote;
    for (qsizetype i = p + 1; i < text.size(); ++i) {
        const QChar c = text[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u'>') {
            return i + 1;
        }
    }
    return -1;
}

qsizetype ClosingTagLength(QStringView rest, QStringView upperName)
{
    if (!StartsWithUpper(rest, upperName))
        return 0;
    // upperName has to bring its "</", as nothing here steps over it. "</P >" with "</P" gives 5,
    // while "</PRE>" gives 0, because "R" is neither white space nor ">".
    qsizetype i = upperName.size();
    while (i < rest.size() && IsXmlSpace(rest[i]))
        ++i;
    return i < rest.size() && rest[i] == u'>' ? i + 1 : 0;
}

std::optional<QString> AttributeOf(QStringView tag, QStringView name)
{
    // Past the element's name, then name="value" pairs.
    qsizetype i = 1;
    // Expects the tag from its "<" on, which is why the scan starts at 1.
    while (i < tag.size() && !IsXmlSpace(tag[i]) && tag[i] != u'>' && tag[i] != u'/')
        ++i;
    while (i < tag.size()) {
        while (i < tag.size() && (IsXmlSpace(tag[i]) || tag[i] == u'/'))
            ++i;
        const qsizetype nameStart = i;
        while (i < tag.size() && tag[i] != u'=' && tag[i] != u'>' && !IsXmlSpace(tag[i]))
            ++i;
        const QStringView attribute = tag.sliced(nameStart, i - nameStart);
        while (i < tag.size() && IsXmlSpace(tag[i]))
            ++i;
        if (i >= tag.size() || tag[i] != u'=')
            return std::nullopt; // not an attribute: the tag ends or is malformed
        ++i;
        while (i < tag.size() && IsXmlSpace(tag[i]))
            ++i;
        if (i >= tag.size() || (tag[i] != u'"' && tag[i] != u'\''))
            return std::nullopt;
        const QChar quote = tag[i];
        const qsizetype valueStart = i + 1;
        const qsizetype valueEnd = tag.indexOf(quote, valueStart);
        if (valueEnd < 0)
            return std::nullopt;
        // The whole name must match, case and prefix included. An attribute that is present but
        // empty gives an empty text, not nothing.
        if (attribute == name)
            return XmlText(tag.sliced(valueStart, valueEnd - valueStart));
        // Past the closing quote, so each round moves forward and a "name=" inside a value is not
        // taken for an attribute.
        i = valueEnd + 1;
    }
    return std::nullopt;
}
