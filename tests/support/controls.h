// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIcon>
#include <QObject>
#include <QStringList>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QWidget;
class DescriptionView;
class ExitSplash;
class ListBox;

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
struct WindowControls
{
    QLabel *titleLabel;
    QPushButton *visitButton;
    ListBox *itemList;
    DescriptionView *descriptionBox;
    QFrame *separator;
    QLabel *addressCaption;
    QLineEdit *addressBox;
    QPushButton *goButton;
    QPushButton *directoryButton;
    QLabel *timeLabel;
    QPushButton *suggestButton;
    ExitSplash *exitSplash; // null until the reader first exits
};
WindowControls Ui(const QWidget &window);

// The session's poll timer.
QTimer *PollTimer(const QObject &session);

// The texts of the reader window's list entries, top to bottom.
QStringList Entries(const QWidget &window);

// Takes back a busy pointer a test left behind, however often it was set.
void ResetCursor();

// The window's two icons as the program's resources hold them.
QIcon NormalIcon();
QIcon AlertIcon();
// Whether the window shows that icon's picture.
bool ShowsIcon(const QWidget &window, const QIcon &icon);
