// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QTreeWidget>

struct FeedRow;

// The followed feeds beside the reader: one row a feed, its title and "(unread)", bold while
// it has unread items, under its folder's name when it has one. A feed whose last fetch failed
// carries a warning sign.
class FeedsPane : public QTreeWidget
{
    Q_OBJECT

public:
    explicit FeedsPane(QWidget *parent = nullptr);

    // Lists the rows afresh; the selected feed stays selected, and no pick is signalled.
    void showFeeds(const QList<FeedRow> &rows);
    // The selected feed's id; 0 when none is.
    qint64 selectedFeed() const;
    // Selects the feed (0: none) without signalling a pick.
    void selectFeed(qint64 feed);

signals:
    // The user selected a feed, by mouse or key.
    void feedPicked(qint64 feed);

private:
    // Set while the rows change under the program's hand.
    bool quiet = false;
};
