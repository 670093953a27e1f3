// SPDX-License-Identifier: GPL-3.0-or-later
#include "controls.h"

#include "core/tcpclient.h"
#include "window/descriptionview.h"
#include "window/exitsplash.h"
#include "window/listbox.h"

#include <QFrame>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

// Looks up the widgets, timer and icons of a running reader for the tests. Lookups go through
// FindControl, which searches direct children by object name and stops the run on a miss; the exit
// splash is the exception. Ui gathers the window's controls, and Entries reads the list through
// it. Nothing is cached here, so a result reflects the window at the time of the call.
QObject *FindControl(const QObject &window, const char *name)
{
    // Direct children only: the splash, itself a child of the main window, reuses names.
    QObject *control =
        window.findChild<QObject *>(QLatin1StringView(name), Qt::FindDirectChildrenOnly);
    if (!control)
        qFatal("%s has no control %s", qPrintable(window.objectName()), name);
    return control;
}

WindowControls Ui(const QWidget &window)
{
    // The values fill WindowControls by position, so their order must match its fields: two
    // swapped labels would still compile.
    return {
        Control<QLabel>(window, "titleLabel"),
        Control<QPushButton>(window, "visitButton"),
        Control<ListBox>(window, "itemList"),
        Control<DescriptionView>(window, "descriptionBox"),
        Control<QFrame>(window, "separator"),
        Control<QLabel>(window, "addressCaption"),
        Control<QLineEdit>(window, "addressBox"),
        Control<QPushButton>(window, "goButton"),
        Control<QPushButton>(window, "directoryButton"),
        Control<QLabel>(window, "timeLabel"),
        Control<QPushButton>(window, "suggestButton"),
        window.findChild<ExitSplash *>(QStringLiteral("exitSplash"), Qt::FindDirectChildrenOnly),
    };
}

QTimer *PollTimer(const QObject &session)
{
    return Control<QTimer>(session, "pollTimer");
}

QStringList Entries(const QWidget &window)
{
    const ListBox *list = Ui(window).itemList;
    QStringList texts;
    for (int row = 0; row < list->count(); ++row)
        texts << list->item(row)->text();
    return texts;
}

void ResetCursor()
{
    // Override cursors form a stack and one restore pops one entry, hence the loop until none is
    // left.
    while (QGuiApplication::overrideCursor())
        QGuiApplication::restoreOverrideCursor();
}

QIcon NormalIcon()
{
    return QIcon(QStringLiteral(":/icons/normal.png"));
}

QIcon AlertIcon()
{
    QIcon icon;
    icon.addFile(QStringLiteral(":/icons/alert.png"));
    icon.addFile(QStringLiteral(":/icons/alert-16.png"));
    return icon;
}

bool ShowsIcon(const QWidget &window, const QIcon &icon)
{
    // Both icons are rendered at one size and ratio, so the comparison is of pixels, not of icon
    // objects.
    const QSize side(32, 32);
    return window.windowIcon().pixmap(side, 1.0).toImage() == icon.pixmap(side, 1.0).toImage();
}
