// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What a person at the X display does and sees: the screen's pixels, the mouse and the
// keyboard through xdotool, and the two window messages a window manager would pass on.

#include <QImage>
#include <QList>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>

namespace desktop {

// The smallest rectangle holding every pixel of the given colour.
QRect areaOfColour(const QImage &image, QRgb colour);

// The whole screen as it stands now, 32-bit RGB.
QImage grabScreen();

// Saves into the build's screenshot folder under the given file name.
bool keepScreenshot(const QImage &image, const QString &name);

// Runs xdotool to its end (bounded) and gives its standard output, trimmed; a failure
// fails nothing by itself, so callers check what they need.
QString xdotool(const QStringList &arguments);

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
