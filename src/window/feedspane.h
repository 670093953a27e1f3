// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <utility>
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
    // Only the feed's row and its folder's count changed among the rows shown.
    void showFeed(const QList<FeedRow> &rows, qint64 feed);
    // The selected feed's id; 0 when none is.
    qint64 selectedFeed() const;
    // Selects the feed (0: none) without signalling a pick.
    void selectFeed(qint64 feed);

signals:
    // The user selected a feed, by mouse or key.
    void feedPicked(qint64 feed);

private:
    // What each row shows, on rows already made for these feeds.
    void showRows(const QList<FeedRow> &rows);
    void showProblem(QTreeWidgetItem *item, const FeedRow &row);
    // The count column as wide as the widest count shown; measured once for all rows, then as
    // one grows, since a column fitted to its contents measures every row at every change.
    void fitCounts(const QList<QTreeWidgetItem *> &items);

    // Set while the rows change under the program's hand.
    bool quiet = false;
    // The feeds listed and their folders, in order, and the rows made for them.
    QList<std::pair<qint64, QString>> shape;
    QHash<qint64, QTreeWidgetItem *> feedItems;
    QHash<QString, QTreeWidgetItem *> folderItems;
};
