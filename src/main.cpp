// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/settings.h"
#include "retrieval/networkclient.h"
#include "session/readersession.h"
#include "window/desktopnotifier.h"
#include "window/mainwindow.h"

#include <QApplication>
#include <QMessageBox>
#include <QProcess>
#include <QScreen>
#include <QSettings>
#include <cstdio>
#include <cstdlib>

namespace {

// The real desktop behind the reader's seams.
Platform systemPlatform(const Settings &settings, DesktopNotifier *notifier)
{
    Platform platform;
    const ClientTimeouts timeouts{settings.openTimeoutMs, settings.idleTimeoutMs};
    platform.makeClient = [timeouts, caFile = settings.testCaFile](QObject *parent) {
        return new NetworkClient(parent, timeouts, caFile);
    };
    platform.startProgram = [](const QString &program, const QStringList &arguments) {
        QProcess::startDetached(program, arguments);
    };
    platform.messageBox = [](QWidget *parent, const QString &caption, const QString &text) {
        QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok, parent);
        box.exec();
    };
    platform.beep = [] {
        QApplication::beep();
    };
    platform.notify = [notifier](const QString &channel, const QStringList &titles,
                                 const std::function<void()> &activated) {
        notifier->Notify(channel, titles, activated);
    };
    platform.endProgram = [] {
        std::fflush(nullptr);
        std::_Exit(EXIT_SUCCESS);
    };
    return platform;
}

} // namespace

int main(int argc, char *argv[])
{
    // Read before the GUI starts, so --help and --version work without a display.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const SettingsOutcome outcome =
        ReadSettings(arguments, QProcessEnvironment::systemEnvironment());
    if (!outcome.settings) {
        std::FILE *stream = outcome.exitCode == 0 ? stdout : stderr;
        std::fputs(outcome.output.toLocal8Bit().constData(), stream);
        if (!outcome.output.endsWith(u'\n'))
            std::fputc('\n', stream);
        return outcome.exitCode;
    }
    // A launcher starts programs in the home folder, where the saved address would lie loose.
    if (outcome.settings->useStateDir &&
        !EnterStateDirectory(QProcessEnvironment::systemEnvironment())) {
        std::fputs("wirelark: cannot use the state folder; the address is kept in the working "
                   "directory\n",
                   stderr);
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("wirelark"));
    QApplication::setApplicationVersion(QStringLiteral(WIRELARK_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("com.corvanel.Wirelark"));
    // The program ends when the exit splash has stood its time, not when the window closes.
    QApplication::setQuitOnLastWindowClosed(false);

    DesktopNotifier notifier(QDBusConnection::sessionBus());
    const Platform platform = systemPlatform(*outcome.settings, &notifier);
    ReaderSession session(*outcome.settings, platform);
    MainWindow window(session, platform);
    // The window's size lives in the reader's own settings, never beside the saved address.
    QSettings store(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("wirelark"),
                    QStringLiteral("wirelark"));
    window.restoreSize(store);
    window.rememberSizeIn(&store);
    session.start();
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        window.move(screen->availableGeometry().center() - window.rect().center());
    window.show();
    return app.exec();
}
