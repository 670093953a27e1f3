// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/listbox.h"

// Signals a key press that moves the selection to another entry; losing the selection (-1) emits
// nothing.
int ListBox::SelectedIndex() const
{
    const QList<QListWidgetItem *> selected = selectedItems();
    return selected.isEmpty() ? -1 : row(selected.constFirst());
}

void ListBox::keyPressEvent(QKeyEvent *event)
{
    // Taken first, because the base class moves the selection.
    const int before = SelectedIndex();
    QListWidget::keyPressEvent(event);
    if (SelectedIndex() != before && SelectedIndex() >= 0)
        emit selectionMovedByKey();
}
