// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What a person at the X display does and sees: the screen's pixels, the mouse and the
// keyboard through xdotool, and the two window messages a window manager would pass on.

#include <QImage>
#include <QList>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>

namespace desktop {

// The smallest rectangle holding every pixel of the given colour.
QRect areaOfColour(const QImage &image, QRgb colour);

// The whole screen as it stands now, 32-bit RGB.
QImage grabScreen();

// One run of rows that hold dark pixels, such as a line of text in a list.
struct InkLine
{
    int top = 0;
    int bottom = 0;
    int centre() const { return (top + bottom) / 2; }
};

// The lines of dark ink within the area, top to bottom.
QList<InkLine> inkLines(const QImage &image, const QRect &area);

// Saves into the build's screenshot folder under the given file name.
bool keepScreenshot(const QImage &image, const QString &name);

// Runs xdotool to its end (bounded) and gives its standard output, trimmed; a failure
// fails nothing by itself, so callers check what they need.
QString xdotool(const QStringList &arguments);

// Mouse and keyboard: a click (or several) at a point of the window's client area, and keys
// as xdotool names them ("ctrl+a", "shift+F5") to the window that has the focus.
void click(quint32 window, QPoint at, int times = 1);
void key(const QString &keys);

// The window's name, as a task bar shows it.
QString windowName(quint32 window);

// The visible windows whose name matches the regular expression, as xdotool finds them.
QList<quint32> findWindows(const QString &namePattern);

// The window's place on the screen and its size, as X has them.
QRect windowGeometry(quint32 window);

// What a window manager sends when the user clicks a window's close box.
void requestClose(quint32 window);

// The images of the window's _NET_WM_ICON property, the icon a task bar would show.
QList<QImage> windowIcons(quint32 window);

// The text on the clipboard, as another program pasting it would get it.
QString clipboardText();

// Starts a program that ends together with the test, even when the test is killed.
void startTiedToTest(QProcess &process, const QString &program, const QStringList &arguments);

} // namespace desktop
