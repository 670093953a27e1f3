// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QListWidget>

// A list box that tells apart a selection moved by the keyboard, which counts as a click
// on the newly selected entry, from the list's own changes (clearing, adding).
class ListBox : public QListWidget
{
    Q_OBJECT

public:
    using QListWidget::QListWidget;

    // The 0-based position of the selected entry, or -1 when none is selected.
    int SelectedIndex() const;

signals:
    void selectionMovedByKey();

protected:
    void keyPressEvent(QKeyEvent *event) override;
};
