// SPDX-License-Identifier: GPL-3.0-or-later
#include "runningreader.h"

#include "desktop.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTest>

using namespace desktop;

// Accepts the title with or without a number in brackets, such as " (3)". It is anchored at both
// ends and includes the version, so it has to change along with the title.
const QString MainWindowName = QStringLiteral("^Wirelark v1\\.1\\.1( \\([0-9]+\\))?$");

namespace {

constexpr int WaitMs = 10000;

bool isLightBlue(QRgb pixel)
{
    // Alpha is masked off on the pixel's side only, so LightBlue has to be a plain RGB value for
    // this to match.
    return (pixel & 0xFFFFFF) == LightBlue;
}

} // namespace

QString designProblem(const QImage &design)
{
    // Comes first because the pixels read below must lie inside the image. The result is the first
    // mismatch found, or an empty string when the design fits.
    if (design.size() != ClientSize)
        return QStringLiteral("the design's area is %1x%2")
            .arg(design.width())
            .arg(design.height());
    // Edges of a control are drawn; the pixels just outside them are the window's colour.
    for (const QRect &place : {ListPlace, DescriptionPlace}) {
        // QRect's right() and bottom() are the last pixels inside, so the corners belong to the
        // control and the points one further out do not.
        const QPoint corners[] = {place.topLeft(), place.topRight(), place.bottomLeft(),
                                  place.bottomRight()};
        for (const QPoint &corner : corners) {
            if (isLightBlue(design.pixel(corner)))
                return QStringLiteral("no control edge at %1,%2").arg(corner.x()).arg(corner.y());
        }
        const QPoint outside[] = {
            {place.left() - 1, place.center().y()},
            {place.right() + 1, place.center().y()},
            {place.center().x(), place.top() - 1},
            {place.center().x(), place.bottom() + 1},
        };
        for (const QPoint &point : outside) {
            if (!isLightBlue(design.pixel(point)))
                return QStringLiteral("not the background at %1,%2").arg(point.x()).arg(point.y());
        }
    }
    // The list is drawn on the platform's base colour, the description box on light blue.
    if (isLightBlue(design.pixel(ListPlace.right() - 30, ListPlace.bottom() - 4)))
        return QStringLiteral("the list is not shown");
    if (!isLightBlue(design.pixel(DescriptionPlace.center())))
        return QStringLiteral("the description box is not light blue");
    return {};
}

RunningReader::~RunningReader()
{
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        // Waits for the end of the process, so that it no longer runs when the members are
        // destroyed.
        process.waitForFinished(WaitMs);
    }
}

bool RunningReader::start(const QString &directoryHost, const QString &sessionBus,
                          const QProcessEnvironment &extra)
{
    const QString script = dir.filePath(QStringLiteral("browser"));
    QFile browser(script);
    if (!browser.open(QIODevice::WriteOnly))
        return false;
    // Stands in for a browser: adds each argument as a line to browser.txt beside the script,
    // where readText() can fetch it. Appending keeps the addresses of several calls.
    browser.write("#!/bin/sh\nfor argument in \"$@\"; do\n"
                  "    printf '%s\\n' \"$argument\" >> \"$(dirname \"$0\")/browser.txt\"\n"
                  "done\n");
    browser.close();
    browser.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    const QString work = dir.filePath(QStringLiteral("work"));
    QDir().mkpath(work);
    process.setWorkingDirectory(work);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The reader must not find the session bus of whoever runs the test; it gets the one passed
    // in, or no address. The extra variables go in last and so win over both.
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    if (!sessionBus.isEmpty())
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), sessionBus);
    environment.insert(extra);
    process.setProcessEnvironment(environment);
    startTiedToTest(
        process, QStringLiteral(WIRELARK_BINARY),
        {QStringLiteral("--directory-host"), directoryHost, QStringLiteral("--browser"), script});
    // True means only that the process runs; mainWindow() waits for its window.
    return process.waitForStarted(WaitMs);
}

quint32 RunningReader::mainWindow()
{
    // Looks every 50 ms until a window matches or the time is up, and then gives 0. The first of
    // several matches is taken.
    QDeadlineTimer deadline(WaitMs);
    QList<quint32> found = findWindows(MainWindowName);
    while (found.isEmpty() && !deadline.hasExpired()) {
        QTest::qWait(50);
        found = findWindows(MainWindowName);
    }
    return found.isEmpty() ? 0 : found.constFirst();
}

QString RunningReader::readText(const QString &name) const
{
    QFile file(dir.filePath(name));
    // A missing file and an empty one both read as an empty string.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}
