// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class QObject;
class QWidget;
class TcpClient;

// The pieces of the desktop that tests must not touch for real. main.cpp wires the
// real ones; tests pass stand-ins.
struct Platform
{
    std::function<TcpClient *(QObject *parent)> makeClient;
    // Starts a program detached, never through a shell; a failed start is not reported.
    std::function<void(const QString &program, const QStringList &arguments)> startProgram;
    // A modal box with one OK button and no symbol; returns when the user closes it.
    std::function<void(QWidget *parent, const QString &caption, const QString &text)> messageBox;
    std::function<void()> beep;
    // Tells the desktop of a new-item alert: the channel and the changed titles. The alert
    // before is replaced, not stacked; activated runs when the user picks the notice. Does
    // nothing where no notification service runs.
    std::function<void(const QString &channel, const QStringList &titles,
                       const std::function<void()> &activated)>
        notify;
    // Ends the process at once.
    std::function<void()> endProgram;
};
