// SPDX-License-Identifier: GPL-3.0-or-later
#include "readerprocess.h"

#include "retrieval/networkclient.h"

#include <QEventLoop>
#include <QProcessEnvironment>
#include <QTimer>

void StartReader(QProcess &reader, const QString &workDir, const QStringList &arguments)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    reader.setProcessEnvironment(environment);
    reader.setWorkingDirectory(workDir);
    // Another build of the reader can be measured by the same benchmark, side by side.
    reader.setProgram(qEnvironmentVariable("WIRELARK_BENCH_READER", QStringLiteral(WIRELARK_BINARY)));
    reader.setArguments(arguments);
    reader.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    reader.start();
}

Platform QuietDesktop(const QString &caFile)
{
    Platform platform;
    platform.makeClient = [caFile](QObject *parent) {
        return new NetworkClient(parent, {}, caFile);
    };
    platform.startProgram = [](const QString &, const QStringList &) {
    };
    platform.messageBox = [](QWidget *, const QString &, const QString &) {
    };
    platform.beep = [] {
    };
    platform.endProgram = [] {
    };
    return platform;
}

void StopReader(QProcess &reader)
{
    if (reader.state() == QProcess::NotRunning)
        return;
    reader.terminate();
    if (!reader.waitForFinished(5000)) {
        reader.kill();
        reader.waitForFinished(5000);
    }
}

void RunEvents(int maxWaitMs)
{
    // A loop of its own sleeps in the event dispatcher until something happens or the timer
    // fires, so waiting costs no CPU.
    QEventLoop loop;
    QTimer::singleShot(maxWaitMs, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}
