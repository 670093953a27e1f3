// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/feedspane.h"

#include "session/following.h"

#include <QHash>
#include <QHeaderView>
#include <QScrollBar>
#include <QStyle>

namespace {

constexpr int FeedRole = Qt::UserRole;

// The title and, in a column of its own that a long title never pushes out, the count.
void showRow(QTreeWidgetItem *item, const QString &title, qint64 unread)
{
    item->setText(0, title);
    item->setText(1, unread > 0 ? QStringLiteral("(%1)").arg(unread) : QString());
    item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    for (const int column : {0, 1}) {
        QFont font = item->font(column);
        font.setBold(unread > 0);
        item->setFont(column, font);
    }
}

} // namespace

FeedsPane::FeedsPane(QWidget *parent) : QTreeWidget(parent)
{
    setHeaderHidden(true);
    setColumnCount(2);
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(0, QHeaderView::Stretch);
    header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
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
    quiet = true;
    const qint64 selected = selectedFeed();
    const int scrolled = verticalScrollBar()->value();
    clear();
    QHash<QString, QTreeWidgetItem *> folders;
    QHash<QString, qint64> folderUnread;
    for (const FeedRow &row : rows) {
        QTreeWidgetItem *parent = nullptr;
        if (!row.group.isEmpty()) {
            parent = folders.value(row.group);
            if (!parent) {
                parent = new QTreeWidgetItem(this);
                // A folder is opened and closed, never picked.
                parent->setFlags(Qt::ItemIsEnabled);
                folders.insert(row.group, parent);
            }
            folderUnread[row.group] += row.unread;
        }
        auto *item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(this);
        showRow(item, row.title, row.unread);
        item->setData(0, FeedRole, row.id);
        if (!row.problem.isEmpty()) {
            item->setIcon(0, style()->standardIcon(QStyle::SP_MessageBoxWarning));
            item->setToolTip(0, row.problem);
        } else {
            item->setToolTip(0, row.address);
        }
    }
    for (auto folder = folders.cbegin(); folder != folders.cend(); ++folder) {
        showRow(folder.value(), folder.key(), folderUnread.value(folder.key()));
    }
    expandAll();
    selectFeed(selected);
    verticalScrollBar()->setValue(scrolled);
    quiet = false;
}

qint64 FeedsPane::selectedFeed() const
{
    const QList<QTreeWidgetItem *> selected = selectedItems();
    return selected.isEmpty() ? 0 : selected.constFirst()->data(0, FeedRole).toLongLong();
}

void FeedsPane::selectFeed(qint64 feed)
{
    const bool wasQuiet = std::exchange(quiet, true);
    clearSelection();
    if (feed != 0) {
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
