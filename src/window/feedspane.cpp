// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/feedspane.h"

#include "session/following.h"

#include <QHash>
#include <QHeaderView>
#include <QScrollBar>
#include <QStyle>
#include <algorithm>

namespace {

// Keeps a tree of feeds, optionally under folders, in step with the rows handed in while touching
// as little as it can. showFeeds rebuilds the tree only when the feeds, their order or their
// folders differ from the remembered shape; otherwise showRows updates the existing items.
// showFeed goes further and updates one feed and its folder. Feed ids live in the items' data,
// hashes lead from ids and folder names back to the items, and the quiet flag keeps the program's
// own selection changes from being signalled as picks.
constexpr int FeedRole = Qt::UserRole;

constexpr int ProblemRole = Qt::UserRole + 1;

// The title and, in a column of its own that a long title never pushes out, the count. A row
// already showing them is left alone, so a round that changes a few feeds repaints a few rows.
void showRow(QTreeWidgetItem *item, const QString &title, qint64 unread)
{
    // Three unread items give "(3)"; none gives an empty text, which fitCounts skips.
    const QString count = unread > 0 ? QStringLiteral("(%1)").arg(unread) : QString();
    if (item->text(0) != title)
        item->setText(0, title);
    if (item->text(1) != count)
        item->setText(1, count);
    if (item->textAlignment(1) != int(Qt::AlignRight | Qt::AlignVCenter))
        item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    for (const int column : {0, 1}) {
        QFont font = item->font(column);
        if (font.bold() != (unread > 0)) {
            font.setBold(unread > 0);
            item->setFont(column, font);
        }
    }
}

} // namespace

FeedsPane::FeedsPane(QWidget *parent) : QTreeWidget(parent)
{
    setHeaderHidden(true);
    setColumnCount(2);
    // Left on, stretching would let the last column fill the spare width and override the size
    // fitCounts gives it.
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(0, QHeaderView::Stretch);
    header()->setSectionResizeMode(1, QHeaderView::Fixed);
    setIndentation(12);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setRootIsDecorated(true);
    setUniformRowHeights(true);
    setTextElideMode(Qt::ElideRight);
    setAccessibleName(QStringLiteral("Followed feeds"));
    connect(this, &QTreeWidget::itemSelectionChanged, this, [this] {
        const qint64 feed = selectedFeed();
        if (!quiet && feed != 0)
            emit feedPicked(feed);
    });
}

void FeedsPane::showFeeds(const QList<FeedRow> &rows)
{
    // Clearing and reselecting below both change the selection; quiet keeps feedPicked from going
    // out for them.
    quiet = true;
    QList<std::pair<qint64, QString>> listed;
    listed.reserve(rows.size());
    for (const FeedRow &row : rows)
        listed.append({row.id, row.group});
    // The same feeds in the same folders: only what they show may differ.
    if (listed != shape) {
        // Selection and scroll position are read before clear(), which deletes the items that hold
        // them.
        const qint64 selected = selectedFeed();
        const int scrolled = verticalScrollBar()->value();
        clear();
        feedItems.clear();
        folderItems.clear();
        for (const FeedRow &row : rows) {
            QTreeWidgetItem *parent = nullptr;
            if (!row.group.isEmpty()) {
                // A folder's item is made at its first feed, so folders stand where their first
                // feed comes in the rows. Later feeds of the same group find it here, even when
                // other rows lie between.
                parent = folderItems.value(row.group);
                if (!parent) {
                    parent = new QTreeWidgetItem(this);
                    // A folder is opened and closed, never picked.
                    parent->setFlags(Qt::ItemIsEnabled);
                    folderItems.insert(row.group, parent);
                }
            }
            auto *item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(this);
            item->setData(0, FeedRole, row.id);
            feedItems.insert(row.id, item);
        }
        shape = listed;
        showRows(rows);
        expandAll();
        // Must come before the scroll position is restored, since selectFeed scrolls to the item
        // it selects. A feed no longer listed leaves nothing selected.
        selectFeed(selected);
        verticalScrollBar()->setValue(scrolled);
    } else {
        showRows(rows);
    }
    quiet = false;
}

void FeedsPane::showRows(const QList<FeedRow> &rows)
{
    // Sums the unread counts by folder: feeds with 2 and 3 unread under one folder give it "(5)".
    // Every row must already have its item in feedItems.
    QHash<QString, qint64> folderUnread;
    for (const FeedRow &row : rows) {
        QTreeWidgetItem *item = feedItems.value(row.id);
        if (!row.group.isEmpty())
            folderUnread[row.group] += row.unread;
        showRow(item, row.title, row.unread);
        showProblem(item, row);
    }
    for (auto folder = folderItems.cbegin(); folder != folderItems.cend(); ++folder)
        showRow(folder.value(), folder.key(), folderUnread.value(folder.key()));
    QList<QTreeWidgetItem *> all = feedItems.values();
    all.append(folderItems.values());
    // fitCounts only ever widens the column, so it starts from zero here to let the column shrink
    // when the counts have become shorter.
    header()->resizeSection(1, 0);
    fitCounts(all);
}

void FeedsPane::showFeed(const QList<FeedRow> &rows, qint64 feed)
{
    const auto row = std::find_if(rows.cbegin(), rows.cend(),
                                  [feed](const FeedRow &r) { return r.id == feed; });
    QTreeWidgetItem *item = feedItems.value(feed);
    // For a feed without a folder both sides of the parent test are null, as the hash has no entry
    // for an empty name. A feed that is missing from the rows, has no item or has changed folder
    // needs the full showFeeds.
    if (row == rows.cend() || !item || item->parent() != folderItems.value(row->group)) {
        showFeeds(rows);
        return;
    }
    showRow(item, row->title, row->unread);
    showProblem(item, *row);
    QList<QTreeWidgetItem *> changed{item};
    if (QTreeWidgetItem *folder = folderItems.value(row->group)) {
        // The folder's total is summed anew from all rows rather than adjusted, as the feed's
        // former count is not kept as a number.
        qint64 unread = 0;
        for (const FeedRow &other : rows) {
            if (other.group == row->group)
                unread += other.unread;
        }
        showRow(folder, row->group, unread);
        changed.append(folder);
    }
    // Only the changed items are measured, so the column can grow here but keeps its width when a
    // count gets shorter.
    fitCounts(changed);
}

void FeedsPane::showProblem(QTreeWidgetItem *item, const FeedRow &row)
{
    // A healthy feed shows its address as the tip. The tip is compared as well as the problem, so
    // a changed address still gets through.
    const QString tip = row.problem.isEmpty() ? row.address : row.problem;
    if (item->data(0, ProblemRole).toString() == row.problem && item->toolTip(0) == tip)
        return;
    item->setData(0, ProblemRole, row.problem);
    item->setIcon(0, row.problem.isEmpty() ? QIcon()
                                           : style()->standardIcon(QStyle::SP_MessageBoxWarning));
    item->setToolTip(0, tip);
}

void FeedsPane::fitCounts(const QList<QTreeWidgetItem *> &items)
{
    int widest = header()->sectionSize(1);
    for (QTreeWidgetItem *item : items) {
        const QString count = item->text(1);
        // As the delegate draws it: the pane's font made bold, the item's margins.
        if (!count.isEmpty())
            widest = std::max(widest, sizeHintForIndex(indexFromItem(item, 1)).width());
    }
    if (widest != header()->sectionSize(1))
        header()->resizeSection(1, widest);
}

qint64 FeedsPane::selectedFeed() const
{
    // Folder items lack the selectable flag, so a selected item is a feed's.
    const QList<QTreeWidgetItem *> selected = selectedItems();
    return selected.isEmpty() ? 0 : selected.constFirst()->data(0, FeedRole).toLongLong();
}

void FeedsPane::selectFeed(qint64 feed)
{
    // The former value is put back at the end rather than false, because showFeeds calls this
    // while it is itself quiet and must stay so.
    const bool wasQuiet = std::exchange(quiet, true);
    clearSelection();
    if (feed != 0) {
        // Walks folders and their children alike. Folder items carry no id and read as 0, which
        // cannot match since feed is not 0 here.
        for (QTreeWidgetItemIterator it(this); *it; ++it) {
            if ((*it)->data(0, FeedRole).toLongLong() == feed) {
                setCurrentItem(*it);
                (*it)->setSelected(true);
                scrollToItem(*it);
                break;
            }
        }
    }
    quiet = wasQuiet;
}
