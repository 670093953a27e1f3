// SPDX-License-Identifier: GPL-3.0-or-later
#include "controls.h"

#include "core/tcpclient.h"
#include "window/form2.h"
#include "window/listbox.h"

#include <QFrame>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

QObject *FindControl(const QObject &window, const char *name)
{
    // Direct children only: the splash, itself a child of the main window, reuses names.
    QObject *control =
        window.findChild<QObject *>(QLatin1StringView(name), Qt::FindDirectChildrenOnly);
    if (!control)
        qFatal("%s has no control %s", qPrintable(window.objectName()), name);
    return control;
}

Form1Controls Ui(const QWidget &form)
{
    return {
        Control<QLabel>(form, "Label1"),
        Control<QPushButton>(form, "Command2"),
        Control<ListBox>(form, "List1"),
        Control<QPlainTextEdit>(form, "Text4"),
        Control<QFrame>(form, "Line1"),
        Control<QLabel>(form, "Label2"),
        Control<QLineEdit>(form, "Text1"),
        Control<QPushButton>(form, "Command1"),
        Control<QPushButton>(form, "Command3"),
        Control<QLabel>(form, "Label3"),
        Control<QPushButton>(form, "Command4"),
        Control<QLineEdit>(form, "Text2"),
        Control<QTimer>(form, "Timer1"),
        Control<TcpClient>(form, "Winsock1"),
        form.findChild<Form2 *>(QStringLiteral("Form2"), Qt::FindDirectChildrenOnly),
    };
}

QStringList Entries(const QWidget &form)
{
    const ListBox *list = Ui(form).List1;
    QStringList texts;
    for (int row = 0; row < list->count(); ++row)
        texts << list->item(row)->text();
    return texts;
}

void ResetCursor()
{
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
    const QSize side(32, 32);
    return window.windowIcon().pixmap(side, 1.0).toImage() == icon.pixmap(side, 1.0).toImage();
}
