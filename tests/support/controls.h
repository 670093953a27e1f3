// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIcon>
#include <QObject>
#include <QStringList>

class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class QWidget;
class Form2;
class ListBox;
class TcpClient;

// A control of a window found by its object name, the name the window's design gives it.
// A missing one ends the run: every check after it would be about nothing.
QObject *FindControl(const QObject &window, const char *name);

template <typename T> T *Control(const QObject &window, const char *name)
{
    T *control = qobject_cast<T *>(FindControl(window, name));
    if (!control)
        qFatal("control %s is of another kind", name);
    return control;
}

// The reader window's controls, looked up afresh on each call.
struct Form1Controls
{
    QLabel *Label1;
    QPushButton *Command2;
    ListBox *List1;
    QPlainTextEdit *Text4;
    QFrame *Line1;
    QLabel *Label2;
    QLineEdit *Text1;
    QPushButton *Command1;
    QPushButton *Command3;
    QLabel *Label3;
    QPushButton *Command4;
    QLineEdit *Text2;
    QTimer *Timer1;
    TcpClient *Winsock1;
    Form2 *Splash; // null until the reader first exits
};
Form1Controls Ui(const QWidget &form);

// The texts of the reader window's list entries, top to bottom.
QStringList Entries(const QWidget &form);

// Takes back a busy pointer a test left behind, however often it was set.
void ResetCursor();

// The window's two icons as the program's resources hold them.
QIcon NormalIcon();
QIcon AlertIcon();
// Whether the window shows that icon's picture.
bool ShowsIcon(const QWidget &window, const QIcon &icon);
