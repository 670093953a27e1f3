// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The built reader as a user starts it, and the design its window is drawn to.

#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// The main window's name, for findWindows: the program and its version, then " (N)" while N
// followed items are unread.
extern const QString MainWindowName;

// The window's background, and where the design puts the list and the description in its
// client area, in pixels at 96 dpi. Followed feeds add a pane left of all of it.
constexpr QRgb LightBlue = 0xC0C0FF;
constexpr QSize ClientSize(387, 377);
constexpr QRect ListPlace(16, 40, 353, 160);
constexpr QRect DescriptionPlace(16, 216, 353, 97);

// Says what is wrong with the design's controls on a picture of its client area (ClientSize,
// the pane left out), or nothing.
QString designProblem(const QImage &design);

// The reader as a user starts it: in a working directory of its own, with the directory
// host given and a browser stand-in that notes each argument it gets on a line of its own.
class RunningReader
{
public:
    ~RunningReader();

    // sessionBus: the D-Bus session bus it is to use, else none at all; extra: variables set
    // for it beside the test's own environment.
    bool start(const QString &directoryHost, const QString &sessionBus = {},
               const QProcessEnvironment &extra = {});

    // The main window, once it shows; 0 when it does not.
    quint32 mainWindow();

    QString savedAddress() const { return readText(QStringLiteral("work/RADirizur.ini")); }
    QStringList browserArguments() const
    {
        return readText(QStringLiteral("browser.txt")).split(u'\n', Qt::SkipEmptyParts);
    }

    QProcess process;

private:
    QString readText(const QString &name) const;

    QTemporaryDir dir;
};
