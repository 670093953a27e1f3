// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "parsing/textformat.h"

struct FeedItem;
struct ItemRow;

#include <QTextBrowser>
#include <QUrl>

// Whether an item's text is shown as HTML: as the feed states it, else when it has a tag or
// an entity reference in it.
bool IsHtml(QStringView text, TextFormat format);

// The text a title shows: a title with markup shows its words, white space made single; at
// most 1,000 characters of them, then an ellipsis.
QString TitleText(const QString &title, TextFormat format);

// A title's text cut as TitleText cuts it.
QString ShownTitle(const QString &title);

// What the list shows for an item: its title as text, or for an item without a title the
// first words of its description, about 80 characters of its text.
QString ItemLabel(const QString &title, TextFormat titleFormat, const QString &description,
                  TextFormat descriptionFormat);

// ItemLabel for an item of a parse.
QString ShownLabel(const FeedItem &item);

// The words of an answer that is no feed, or of a failure's page: its text, not its source.
QString PageText(const QString &page);

// A description as the feed meant it, through Qt's rich-text engine, read-only. Nothing is
// ever loaded for it from the network or the disk: an image shows its alt text or nothing.
// A link is not followed here; it is handed on, for the same way out as any other link.
// Whatever a description holds, it is laid out at once: one longer than that allows is cut,
// with a line saying how much is not shown; tables nested deep or holding much lose their
// layout, not their text; a long run of text without a space gets zero-width spaces.
class DescriptionView : public QTextBrowser
{
    Q_OBJECT

public:
    explicit DescriptionView(QWidget *parent = nullptr);

    // link is the item's own address, against which relative links in it are read.
    void showDescription(const QString &text, TextFormat format, const QUrl &link = {});
    // An item whole: its title (as text, wrapped) and date above its description, its link
    // and its enclosure below; both links open as a link in the description does.
    void showItem(const FeedItem &item);
    // The same for an item kept from a followed feed.
    void showItem(const ItemRow &item);

signals:
    void linkPicked(const QString &link);

protected:
    QVariant loadResource(int type, const QUrl &name) override;

private:
    struct ItemParts;
    void showParts(const ItemParts &item);

    QUrl base;
};
