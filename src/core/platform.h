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
    // Ends the process at once.
    std::function<void()> endProgram;
};
