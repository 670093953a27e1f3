// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/descriptionview.h"

#include "parsing/feedparser.h"
#include "parsing/getbetween.h"
#include "session/following.h"

#include <QLocale>
#include <QRegularExpression>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <algorithm>

namespace {

// An image becomes its alt text: a picture from a feed would be loaded from the network
// (and tell the sender who reads what, as tracking pixels are meant to), and one from the
// disk has no business in a feed. Rewritten before Qt sees it, so the layout has no empty
// boxes where images were. <link> and <meta> go too: Qt's engine reads them as elements
// with content, and hides everything after one.
QString WithoutExternals(const QString &html)
{
    static const QRegularExpression image(QStringLiteral(R"re(<(?:img|link|meta)\b[^>]*>)re"),
                                          QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression alt(
        QStringLiteral(R"re(\balt\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s>]+)))re"),
        QRegularExpression::CaseInsensitiveOption);
    if (!html.contains(QLatin1String("<img"), Qt::CaseInsensitive) &&
        !html.contains(QLatin1String("<link"), Qt::CaseInsensitive) &&
        !html.contains(QLatin1String("<meta"), Qt::CaseInsensitive))
        return html;
    QString result;
    result.reserve(html.size());
    qsizetype from = 0;
    auto images = image.globalMatch(html);
    while (images.hasNext()) {
        const auto found = images.next();
        result += QStringView(html).sliced(from, found.capturedStart() - from);
        from = found.capturedEnd();
        const auto altText = alt.match(found.capturedView());
        if (!found.capturedView().sliced(1, 3).startsWith(u"img", Qt::CaseInsensitive) ||
            !altText.hasMatch())
            continue;
        const QString written = altText.captured(1) + altText.captured(2) + altText.captured(3);
        const QString words = QTextDocumentFragment::fromHtml(written).toPlainText().simplified();
        result += words.toHtmlEscaped();
    }
    result += QStringView(html).sliced(from);
    return result;
}

// What is shown of a title and of a description. Qt's rich-text engine takes about a
// microsecond a character to lay text out here, and three to four times that for each table
// around it, so a description is shown up to what it lays out in well under the 100 ms a
// click may take: DescriptionBudget characters, a character in a table counting
// TableCost times for each table around it.
constexpr qsizetype ShownTitleLength = 1000;
// Enough of a title's source for ShownTitleLength characters of text under heavy markup.
constexpr qsizetype ReadOfTitle = 16 * ShownTitleLength;
constexpr qsizetype DescriptionBudget = qsizetype(32) * 1024;
// Tables keep their layout only while they cost this much in all; past it, and deeper than
// DeepestTable, a table's tags go and its text stays. The layout of nested tables grows
// exponentially with their depth (20 deep took 10 s).
constexpr qsizetype TableBudget = qsizetype(8) * 1024;
constexpr double TableCost = 3.5;
constexpr int DeepestTable = 3;
// Qt lays a word out in time growing with the square of its length (a 400 KB word took 35 s),
// so a longer run without a break opportunity gets a zero-width space, and one more every
// BrokenEvery characters after it: pieces about a line long lay out as fast as words.
constexpr qsizetype LongestUnbroken = 200;
constexpr qsizetype BrokenEvery = 50;
// A paragraph is laid out in one piece, and past a few thousand characters each costs about
// twice as much.
constexpr qsizetype LongParagraph = 4096;
constexpr char16_t ZeroWidthSpace = 0x200B;

QString Ellipsis()
{
    return QStringLiteral("\u2026");
}

// Where a line may break before the next character: at a space that is no no-break one, a
// zero-width space, or between ideographs and kana.
bool Breaks(QChar c)
{
    switch (c.unicode()) {
    case 0x00A0:
    case 0x2007:
    case 0x202F:
    case 0xFEFF:
        return false;
    case ZeroWidthSpace:
        return true;
    default:
        return c.isSpace() || (c.unicode() >= 0x3040 && c.unicode() <= 0x9FFF);
    }
}

// Appends text piece by piece (a character, or an entity reference written out), breaking
// runs as above. Not between the halves of a surrogate pair, and not before a combining mark
// unless the run of them is itself long.
class RunBreaker
{
public:
    void add(QStringView piece, QString &out)
    {
        const QChar first = piece.front();
        if (piece.size() == 1 && Breaks(first)) {
            lineBreak();
        } else {
            const bool pairHalf = first.isLowSurrogate() && afterHigh;
            const qsizetype longest = broken ? BrokenEvery : LongestUnbroken;
            if (run >= longest && !pairHalf && (!first.isMark() || run >= 2 * longest)) {
                out += QChar(ZeroWidthSpace);
                run = 0;
                broken = true;
            }
            run += piece.size();
        }
        afterHigh = piece.back().isHighSurrogate();
        out += piece;
    }
    void lineBreak()
    {
        run = 0;
        broken = false;
    }

private:
    qsizetype run = 0;
    bool broken = false; // the run has had a zero-width space
    bool afterHigh = false;
};

// A description's HTML as read token by token, the way Qt's rich-text import reads it. Qt
// has no HTML tokenizer outside that import, and the import with its layout is what takes
// minutes on a hostile description, so its few rules are followed here by hand, exactly: a
// "<" always opens a tag, which ends at the next ">" but where a quoted name or value hides
// it; "<!--" runs to "-->"; "&" and up to nine characters to ";" are one reference. What
// this takes for text is then what Qt shows as text, and a table here is a table there.
class HtmlTokens
{
public:
    enum Kind
    {
        Text, // one character, or a reference
        Tag,
        Other, // a comment or a declaration, with the spaces Qt drops after it
    };
    struct Token
    {
        Kind kind = Text;
        qsizetype end = 0;
        QString name; // a tag's name, lower-cased; empty for a name no table tag can have
        bool closing = false;
    };

    explicit HtmlTokens(QStringView html) : s(html) {}

    Token at(qsizetype pos) const
    {
        const QChar c = s[pos];
        if (c == u'<')
            return tagAt(pos);
        if (c == u'&')
            return {Text, referenceEnd(pos), {}, false};
        return {Text, pos + 1, {}, false};
    }

private:
    QStringView s;

    qsizetype skipSpace(qsizetype pos) const
    {
        while (pos < s.size() && s[pos].isSpace() && s[pos] != QChar::ParagraphSeparator)
            ++pos;
        return pos;
    }

    qsizetype after(QChar c, qsizetype from) const
    {
        const qsizetype found = s.indexOf(c, from);
        return found < 0 ? s.size() : found + 1;
    }

    // A reference: "&" and up to nine characters to ";", without a space.
    qsizetype referenceEnd(qsizetype amp) const
    {
        for (qsizetype i = amp + 1; i < s.size() && i - amp <= 9; ++i) {
            if (s[i].isSpace())
                break;
            if (s[i] == u';')
                return i - amp > 1 ? i + 1 : amp + 1;
        }
        return amp + 1;
    }

    // A name or a value inside a tag: quoted, or up to a space, "=", "<", ">" or "/>". A
    // single quote closes where no backslash stands before it.
    qsizetype wordEnd(qsizetype pos) const
    {
        const qsizetype n = s.size();
        if (pos < n && s[pos] == u'"')
            return after(u'"', pos + 1);
        if (pos < n && s[pos] == u'\'') {
            for (qsizetype i = pos + 1; i < n; ++i) {
                if (s[i] == u'\'' && s[i - 1] != u'\\')
                    return i + 1;
            }
            return n;
        }
        while (pos < n) {
            const QChar c = s[pos];
            if (c == u'>' || c == u'<' || c == u'=' || c.isSpace() ||
                (c == u'/' && pos + 1 < n && s[pos + 1] == u'>'))
                break;
            ++pos;
        }
        return pos;
    }

    // A word as Qt reads it: without its quotes, references decoded in all but single
    // quotes. Only names as short as a table tag's are decoded; others cannot be one.
    QString wordText(qsizetype from, qsizetype to, bool trimmed = false) const
    {
        QStringView word = s.sliced(from, to - from);
        const bool single = word.startsWith(u'\'');
        if (word.startsWith(u'"') || single) {
            word = word.sliced(1);
            if (word.endsWith(single ? u'\'' : u'"'))
                word.chop(1);
        }
        if (word.size() > 10 * 7 + 8)
            return {};
        QString text;
        for (qsizetype i = 0; i < word.size();) {
            if (word[i] != u'&' || single) {
                text += word[i++];
                continue;
            }
            const qsizetype end = HtmlTokens(word).referenceEnd(i);
            if (end == i + 1) {
                text += word[i++];
                continue;
            }
            // Only a numeric reference can stand for a letter of a tag's name.
            const QStringView name = word.sliced(i + 1, end - i - 2);
            bool ok = false;
            char32_t code = 0;
            if (name.startsWith(u'#') && name.size() > 1)
                code = name.sliced(1).startsWith(u'x', Qt::CaseInsensitive)
                           ? name.sliced(2).toUInt(&ok, 16)
                           : name.sliced(1).toUInt(&ok, 10);
            text += ok ? QString::fromUcs4(&code, 1) : QStringLiteral("&?");
            i = end;
        }
        if (trimmed)
            text = text.trimmed();
        return text.size() <= 7 ? text.toLower() : QString();
    }

    Token tagAt(qsizetype lt) const
    {
        const qsizetype n = s.size();
        qsizetype pos = skipSpace(lt + 1);
        if (pos < n && s[pos] == u'!') {
            ++pos;
            if (pos + 1 < n && s[pos] == u'-' && s[pos + 1] == u'-') {
                const qsizetype close = s.indexOf(u"-->", pos + 2);
                pos = close < 0 ? n : close + 3;
            } else {
                pos = after(u'>', pos);
            }
            return {Other, skipSpace(pos), {}, false};
        }
        if (pos < n && s[pos] == u'/') {
            const qsizetype nameEnd = wordEnd(pos + 1);
            return {Tag, after(u'>', nameEnd), wordText(pos + 1, nameEnd, true), true};
        }
        const qsizetype nameEnd = wordEnd(pos);
        QString name = wordText(pos, nameEnd);
        pos = nameEnd;
        if (pos < n && s[pos].isSpace()) {
            while (pos < n) {
                pos = skipSpace(pos);
                if (pos >= n || s[pos] == u'>' || s[pos] == u'/')
                    break;
                const qsizetype keyEnd = wordEnd(pos);
                const bool quoted = s[pos] == u'"' || s[pos] == u'\'';
                const bool emptyKey = keyEnd == pos || (quoted && keyEnd == pos + 2);
                pos = keyEnd;
                if (emptyKey)
                    break;
                pos = skipSpace(pos);
                if (pos < n && s[pos] == u'=')
                    pos = wordEnd(skipSpace(pos + 1));
            }
        }
        return {Tag, after(u'>', pos), std::move(name), false};
    }
};

enum class TablePart
{
    None,
    Table,
    Row,     // tr and caption: a line of their own
    Cell,    // td and th
    Section, // tbody, thead and tfoot
};

TablePart PartOf(const QString &name)
{
    if (name == u"table")
        return TablePart::Table;
    if (name == u"tr" || name == u"caption")
        return TablePart::Row;
    if (name == u"td" || name == u"th")
        return TablePart::Cell;
    if (name == u"tbody" || name == u"thead" || name == u"tfoot")
        return TablePart::Section;
    return TablePart::None;
}

// Whether a tag may begin a line; "" for one whose name is longer than a table tag's.
bool StartsLine(const QString &name)
{
    static constexpr QStringView Names[] = {u"p",  u"br", u"div", u"li", u"dd", u"dt", u"tr",
                                            u"td", u"th", u"h1",  u"h2", u"h3", u"h4", u"h5",
                                            u"h6", u"hr", u"ul",  u"ol", u"pre"};
    return std::find(std::begin(Names), std::end(Names), name) != std::end(Names);
}

// How each table of a description is shown. A table's cost is its characters, with its
// inner tables' costs, times TableCost, and once more when it has cells outside a row (Qt
// wraps them in a table of its own). Tables keep their layout from the outside in while the
// budget lasts and no more than DeepestTable deep; cells and rows outside any table, which
// Qt would wrap in a table too, never do.
struct TableShown
{
    bool kept = false;
    double cost = 1; // what a character in it costs for this one table
};

QList<TableShown> ShownTables(QStringView html, qsizetype end)
{
    struct Table
    {
        qsizetype parent = -1;
        double cost = 0;
        bool row = false;
        bool looseCell = false;
    };
    QList<Table> tables;
    QList<qsizetype> open;
    const auto close = [&tables](qsizetype index, double closingTag) {
        Table &closed = tables[index];
        closed.cost = TableCost * (closed.looseCell ? TableCost : 1) * (closed.cost + closingTag);
        if (closed.parent >= 0)
            tables[closed.parent].cost += closed.cost;
    };
    const HtmlTokens tokens(html);
    for (qsizetype pos = 0; pos < end;) {
        const HtmlTokens::Token token = tokens.at(pos);
        const TablePart part = token.kind == HtmlTokens::Tag ? PartOf(token.name) : TablePart::None;
        if (part == TablePart::Table && token.closing && !open.isEmpty()) {
            close(open.takeLast(), double(token.end - pos));
            pos = token.end;
            continue;
        }
        if (part == TablePart::Table && !token.closing) {
            Table table;
            table.parent = open.isEmpty() ? -1 : open.last();
            tables.append(table);
            open.append(tables.size() - 1);
        } else if (!open.isEmpty() && !token.closing) {
            Table &around = tables[open.last()];
            if (part == TablePart::Row)
                around.row = true;
            else if (part == TablePart::Cell && !around.row)
                around.looseCell = true;
        }
        if (!open.isEmpty())
            tables[open.last()].cost += double(token.end - pos);
        pos = token.end;
    }
    while (!open.isEmpty())
        close(open.takeLast(), 0);

    QList<TableShown> shown(tables.size());
    QList<int> keptAround(tables.size(), 0); // kept tables around it, itself included
    double left = TableBudget;
    for (qsizetype i = 0; i < tables.size(); ++i) {
        const qsizetype parent = tables[i].parent;
        const int around = parent < 0 ? 0 : keptAround[parent];
        if (around > 0) {
            shown[i].kept = around < DeepestTable;
        } else if (tables[i].cost <= left) {
            shown[i].kept = true;
            left -= tables[i].cost;
        }
        shown[i].cost = TableCost * (tables[i].looseCell ? TableCost : 1);
        keptAround[i] = around + (shown[i].kept ? 1 : 0);
    }
    return shown;
}

// What is shown of a description: its text as handed to Qt, and how much of it is left out.
struct ShownText
{
    QString text;
    bool html = false;
    qsizetype rest = 0;
};

ShownText ShownPlain(QStringView text, qsizetype more)
{
    qsizetype end = 0;
    qsizetype paragraph = 0;
    for (qsizetype cost = 0; end < text.size(); ++end) {
        paragraph = text[end] == u'\n' ? 0 : paragraph + 1;
        cost += paragraph > LongParagraph ? 2 : 1;
        if (cost > DescriptionBudget)
            break;
    }
    if (end > 0 && end < text.size() && text[end].isLowSurrogate())
        --end;
    ShownText shown;
    shown.text.reserve(end + end / LongestUnbroken + 1);
    RunBreaker breaker;
    for (qsizetype i = 0; i < end; ++i)
        breaker.add(text.sliced(i, 1), shown.text);
    shown.rest = text.size() - end + more;
    return shown;
}

// The HTML cut where its cost runs out, tables flattened where their layout would cost too
// much, and long runs of text given break opportunities.
ShownText ShownHtml(const QString &whole, qsizetype more)
{
    // Whatever could be shown lies well within the start. Images and links go first, so
    // that the tags scanned here are the tags Qt reads.
    constexpr qsizetype ReadOf = 4 * DescriptionBudget;
    const bool readPart = whole.size() > ReadOf || more > 0;
    const QString html = WithoutExternals(readPart ? whole.left(ReadOf) : whole);
    const QList<TableShown> tables = ShownTables(html, std::min(html.size(), DescriptionBudget));

    ShownText shown;
    shown.html = true;
    QString &out = shown.text;
    out.reserve(std::min(html.size(), DescriptionBudget) * 21 / 20 + 16);
    RunBreaker breaker;
    const HtmlTokens tokens(html);
    QList<TableShown> open; // the tables around, kept or not
    qsizetype opened = 0;
    double scale = 1;        // what a character costs in the kept tables around it
    bool lineEnded = false; // the last thing written is a line break of a table flattened
    double cost = 0;
    qsizetype pos = 0;
    const auto lineBreak = [&] {
        if (!lineEnded)
            out += QStringLiteral("<br>");
        lineEnded = true;
        breaker.lineBreak();
    };
    qsizetype paragraph = 0; // text since the last tag that may start a line
    while (pos < html.size()) {
        const HtmlTokens::Token token = tokens.at(pos);
        if (token.kind != HtmlTokens::Text)
            paragraph = StartsLine(token.name) ? 0 : paragraph;
        else
            paragraph += token.end - pos;
        const double tokenCost =
            double(token.end - pos) * scale * (paragraph > LongParagraph ? 2 : 1);
        // A tag that runs into the part not read is no tag Qt would read whole.
        if (cost + tokenCost > DescriptionBudget ||
            (readPart && token.end == html.size() && token.kind != HtmlTokens::Text))
            break;
        cost += tokenCost;
        const QStringView written = QStringView(html).sliced(pos, token.end - pos);
        pos = token.end;
        const TablePart part = token.kind == HtmlTokens::Tag ? PartOf(token.name) : TablePart::None;
        if (token.kind == HtmlTokens::Text) {
            breaker.add(written, out);
            lineEnded = false;
        } else if (part == TablePart::Table) {
            // A table kept is written as it is; one not kept becomes a line break, and so
            // does the end of one.
            TableShown table;
            if (!token.closing) {
                table = opened < tables.size() ? tables[opened] : TableShown();
                ++opened;
                open.append(table);
            } else if (!open.isEmpty()) {
                table = open.takeLast();
            }
            if (table.kept) {
                scale = token.closing ? scale / table.cost : scale * table.cost;
                out += written;
                lineEnded = false;
            } else {
                lineBreak();
            }
        } else if (part != TablePart::None && (open.isEmpty() || !open.last().kept)) {
            // The rows and cells of a table flattened: a row is a line, cells stand a space
            // apart.
            if (part == TablePart::Row)
                lineBreak();
            else if (part == TablePart::Cell && !lineEnded)
                breaker.add(u" ", out);
        } else {
            out += written;
        }
    }
    shown.rest = std::max<qsizetype>(whole.size() - ReadOf, 0) + html.size() - pos + more;
    return shown;
}

// more: how much the description goes on past text, as the feed writes it.
ShownText ShownDescription(const QString &text, TextFormat format, qsizetype more = 0)
{
    if (IsHtml(QStringView(text).left(4 * DescriptionBudget), format))
        return ShownHtml(text, more);
    return ShownPlain(text, more);
}

// The start of an item's description, decoded, and how much the feed has past it: decoding
// megabytes that are never shown costs more than showing what is.
struct BodyStart
{
    QString text;
    qsizetype more = 0;
};

BodyStart StartOfBody(const FeedText &body)
{
    // Room for the part ShownHtml reads however the feed escapes it.
    constexpr qsizetype ReadOfRaw = 8 * DescriptionBudget;
    const QStringView answer(body.answer);
    const QStringView opening = answer.sliced(body.tagStart, body.tagLength);
    const QStringView raw = answer.sliced(body.start, body.length);
    if (raw.size() <= ReadOfRaw)
        return {ValueText(opening, raw), 0};
    const QStringView part = raw.left(ReadOfRaw);
    // A section still open at the cut is closed there, or its start would read as text.
    const qsizetype section = part.lastIndexOf(u"<![CDATA[");
    const QString text = section >= 0 && part.indexOf(u"]]>", section) < 0
                             ? ValueText(opening, part.toString() + QStringLiteral("]]>"))
                             : ValueText(opening, part);
    return {text, raw.size() - part.size()};
}

QString RestNote(qsizetype rest)
{
    return QStringLiteral("[The rest of this description, %1 KB, is not shown.]")
        .arg((rest + 1023) / 1024);
}

QString TitleCut(QString text, bool cut)
{
    if (text.size() > ShownTitleLength) {
        qsizetype end = ShownTitleLength;
        if (text[end].isLowSurrogate())
            --end;
        text.truncate(end);
        cut = true;
    }
    return cut ? text + Ellipsis() : text;
}

// A date as the user reads dates: their locale's long date and short time, in their zone.
QString DateText(const QDateTime &when)
{
    const QLocale locale = QLocale::system();
    const QDateTime local = when.toLocalTime();
    return locale.toString(local.date(), QLocale::LongFormat) + QStringLiteral(", ") +
           locale.toString(local.time(), QLocale::ShortFormat);
}

QString EnclosureText(const Enclosure &file)
{
    QStringList said;
    if (!file.type.isEmpty())
        said << file.type;
    if (file.length > 0)
        said << QLocale::system().formattedDataSize(file.length);
    return said.isEmpty() ? QStringLiteral("Enclosure")
                          : QStringLiteral("Enclosure (%1)").arg(said.join(QStringLiteral(", ")));
}

} // namespace

bool IsHtml(QStringView text, TextFormat format)
{
    // The rule the followed feeds' items are stored by, so both show alike.
    return ReadsAsHtml(text, format);
}

QString TitleText(const QString &title, TextFormat format)
{
    const bool readPart = title.size() > ReadOfTitle;
    const QString read = readPart ? title.left(ReadOfTitle) : title;
    if (!IsHtml(read, format))
        return TitleCut(read, readPart);
    const QString words =
        QTextDocumentFragment::fromHtml(WithoutExternals(read)).toPlainText().simplified();
    // A title that is all "markup" ("<untitled>") was meant as text.
    return TitleCut(words.isEmpty() ? read.simplified() : words, readPart);
}

QString ShownTitle(const QString &title)
{
    return TitleCut(title, false);
}

QString ItemLabel(const QString &title, TextFormat titleFormat, const QString &description,
                  TextFormat descriptionFormat)
{
    QString label = TitleText(title, titleFormat).simplified();
    if (!label.isEmpty())
        return label;
    // The start of the description is enough for 80 characters of text, however much
    // markup comes first.
    constexpr qsizetype LabelLength = 80;
    constexpr qsizetype ReadOf = 8000;
    const QString start = description.left(ReadOf);
    label = (IsHtml(start, descriptionFormat)
                 ? QTextDocumentFragment::fromHtml(WithoutExternals(start)).toPlainText()
                 : start)
                .simplified();
    if (label.size() <= LabelLength)
        return label;
    qsizetype cut = label.lastIndexOf(u' ', LabelLength);
    if (cut < LabelLength / 2)
        cut = LabelLength;
    return label.left(cut) + QStringLiteral("\u2026");
}

QString ShownLabel(const FeedItem &item)
{
    if (!item.body.present())
        return ItemLabel(item.title, item.titleFormat, {}, TextFormat::Plain);
    // Only an untitled item needs its description decoded for its label.
    return ItemLabel(item.title, item.titleFormat,
                     item.title.trimmed().isEmpty() ? item.body.text() : QString(),
                     item.body.format());
}

QString PageText(const QString &page)
{
    // Laying out megabytes of an answer stops the window; its start says what it is.
    constexpr qsizetype ReadOfPage = 100000;
    const QString start = page.left(ReadOfPage);
    QString text;
    if (!IsHtml(start, TextFormat::Unstated)) {
        text = start.trimmed();
    } else {
        text = QTextDocumentFragment::fromHtml(WithoutExternals(start)).toPlainText();
        // Line ends lose their spaces, and runs of blank lines a page's layout leaves become
        // one.
        static const QRegularExpression lineEnds(QStringLiteral("[ \\t\\x{a0}]+\\n"));
        static const QRegularExpression blankLines(QStringLiteral("\\n{3,}"));
        text.replace(lineEnds, QStringLiteral("\n"));
        text.replace(blankLines, QStringLiteral("\n\n"));
        text = text.trimmed();
    }
    // Shown within a description's budget: a page's text is laid out as one.
    ShownText shown = ShownPlain(text, page.size() - start.size());
    if (shown.rest > 0)
        shown.text += QStringLiteral("\n\n[The rest of this page, %1 KB, is not shown.]")
                          .arg((shown.rest + 1023) / 1024);
    return shown.text;
}

DescriptionView::DescriptionView(QWidget *parent) : QTextBrowser(parent)
{
    setOpenLinks(false);
    setOpenExternalLinks(false);
    // Read-only, but the keys select and copy as in any text box.
    setTextInteractionFlags(textInteractionFlags() | Qt::TextSelectableByKeyboard);
    connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl &url) {
        emit linkPicked((url.isRelative() && base.isValid() ? base.resolved(url) : url)
                            .toString(QUrl::FullyEncoded));
    });
}

void DescriptionView::showDescription(const QString &text, TextFormat format, const QUrl &link)
{
    base = link;
    const ShownText shown = ShownDescription(text, format);
    if (shown.html)
        setHtml(shown.text);
    else
        setPlainText(shown.text);
    if (shown.rest > 0) {
        QTextCursor cursor(document());
        cursor.movePosition(QTextCursor::End);
        cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
        cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
        cursor.insertText(RestNote(shown.rest), QTextCharFormat());
    }
}

// An item's parts as they are shown, from a parse or from the store.
struct DescriptionView::ItemParts
{
    QString title; // as text already
    QDateTime when;
    QString body;
    TextFormat bodyFormat = TextFormat::Unstated;
    qsizetype more = 0; // how much of the body was left undecoded
    QString link;
    std::optional<Enclosure> file;
};

void DescriptionView::showItem(const FeedItem &item)
{
    ItemParts parts;
    parts.title = TitleText(item.title, item.titleFormat);
    parts.when = item.published();
    parts.link = item.link;
    parts.file = item.file();
    if (item.body.present()) {
        // Only the start of a long description is decoded: see StartOfBody.
        BodyStart body = StartOfBody(item.body);
        parts.body = std::move(body.text);
        parts.bodyFormat = item.body.format();
        parts.more = body.more;
    }
    showParts(parts);
}

void DescriptionView::showItem(const ItemRow &item)
{
    ItemParts parts;
    parts.title = TitleText(item.title, TextFormat::Unstated);
    parts.when = item.date;
    parts.body = item.description;
    parts.bodyFormat = item.html ? TextFormat::Html : TextFormat::Plain;
    parts.link = item.link;
    if (!item.enclosureUrl.isEmpty())
        parts.file = Enclosure{item.enclosureUrl, item.enclosureType, item.enclosureLength};
    showParts(parts);
}

void DescriptionView::showParts(const ItemParts &item)
{
    base = QUrl(item.link);
    clear();
    // Built piece by piece: a description's unclosed tags end with its own fragment and
    // cannot swallow the link below it.
    QTextCursor cursor(document());
    // Parts stand a blank line apart; lines of one part follow each other.
    bool empty = true;
    const auto newPart = [&cursor, &empty] {
        if (!empty) {
            cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
            cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
        }
        empty = false;
    };
    const auto newLine = [&cursor] { cursor.insertBlock(QTextBlockFormat(), QTextCharFormat()); };

    if (!item.title.isEmpty()) {
        newPart();
        QTextCharFormat heading;
        heading.setFontWeight(QFont::Bold);
        cursor.insertText(item.title, heading);
    }
    if (item.when.isValid()) {
        if (empty)
            newPart();
        else
            newLine();
        cursor.insertText(DateText(item.when), QTextCharFormat());
    }
    if (!QStringView(item.body).trimmed().isEmpty() || item.more > 0) {
        newPart();
        const ShownText shown = ShownDescription(item.body, item.bodyFormat, item.more);
        if (shown.html)
            cursor.insertHtml(shown.text);
        else
            cursor.insertText(shown.text, QTextCharFormat());
        if (shown.rest > 0) {
            newPart();
            cursor.insertText(RestNote(shown.rest), QTextCharFormat());
        }
    }
    const auto insertLink = [&cursor, this](const QString &target, const QString &words) {
        QTextCharFormat format;
        format.setAnchor(true);
        format.setAnchorHref(target);
        format.setForeground(palette().link());
        format.setFontUnderline(true);
        cursor.insertText(words, format);
        cursor.setCharFormat(QTextCharFormat());
    };
    const std::optional<Enclosure> &file = item.file;
    if (!item.link.isEmpty() || file)
        newPart();
    if (!item.link.isEmpty())
        insertLink(item.link, item.link);
    if (file) {
        if (!item.link.isEmpty())
            newLine();
        insertLink(file->url, EnclosureText(*file));
    }
    moveCursor(QTextCursor::Start);
    // The cursor stands in the bold title; a text put in the box next must not take its face.
    setCurrentCharFormat(QTextCharFormat());
}

QVariant DescriptionView::loadResource(int type, const QUrl &name)
{
    // Style sheets, table backgrounds and whatever else a description names stay unloaded.
    // Empty data, not an invalid answer: given that, the document reads local files itself.
    Q_UNUSED(type)
    Q_UNUSED(name)
    return QByteArray();
}
