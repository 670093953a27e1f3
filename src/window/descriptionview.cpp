// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/descriptionview.h"

#include "parsing/feedparser.h"

#include <QLocale>
#include <QRegularExpression>
#include <QTextCursor>
#include <QTextDocumentFragment>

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

QString TitleText(const QString &title, TextFormat format)
{
    if (!IsHtml(title, format))
        return title;
    const QString words =
        QTextDocumentFragment::fromHtml(WithoutExternals(title)).toPlainText().simplified();
    // A title that is all "markup" ("<untitled>") was meant as text.
    return words.isEmpty() ? title.simplified() : words;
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
    constexpr qsizetype ShownOfPage = 100000;
    const QString start = page.left(ShownOfPage);
    if (!IsHtml(start, TextFormat::Unstated))
        return start.trimmed();
    QString text = QTextDocumentFragment::fromHtml(WithoutExternals(start)).toPlainText();
    // Line ends lose their spaces, and runs of blank lines a page's layout leaves become one.
    static const QRegularExpression lineEnds(QStringLiteral("[ \\t\\x{a0}]+\\n"));
    static const QRegularExpression blankLines(QStringLiteral("\\n{3,}"));
    text.replace(lineEnds, QStringLiteral("\n"));
    text.replace(blankLines, QStringLiteral("\n\n"));
    return text.trimmed();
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
    if (IsHtml(text, format))
        setHtml(WithoutExternals(text));
    else
        setPlainText(text);
}

void DescriptionView::showItem(const FeedItem &item)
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

    const QString title = TitleText(item.title, item.titleFormat);
    const QDateTime when = item.published();
    if (!title.isEmpty()) {
        newPart();
        QTextCharFormat heading;
        heading.setFontWeight(QFont::Bold);
        cursor.insertText(title, heading);
    }
    if (when.isValid()) {
        if (empty)
            newPart();
        else
            newLine();
        cursor.insertText(DateText(when), QTextCharFormat());
    }
    if (item.body.present()) {
        const QString text = item.body.text();
        if (!text.trimmed().isEmpty()) {
            newPart();
            if (IsHtml(text, item.body.format()))
                cursor.insertHtml(WithoutExternals(text));
            else
                cursor.insertText(text);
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
    const std::optional<Enclosure> file = item.file();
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
}

QVariant DescriptionView::loadResource(int type, const QUrl &name)
{
    // Style sheets, table backgrounds and whatever else a description names stay unloaded.
    // Empty data, not an invalid answer: given that, the document reads local files itself.
    Q_UNUSED(type)
    Q_UNUSED(name)
    return QByteArray();
}
