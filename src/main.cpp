// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/settings.h"
#include "retrieval/networkclient.h"
#include "session/following.h"
#include "session/readersession.h"
#include "window/desktopnotifier.h"
#include "window/mainwindow.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QProcess>
#include <QScreen>
#include <QSettings>
#include <QTimer>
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

// Where the followed feeds are kept; empty when no folder can be named.
QString FeedStorePath(const QProcessEnvironment &environment)
{
    const QString folder = DataDirectory(environment);
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/feeds.db");
}

const QString NoStoreFolder =
    QStringLiteral("no folder for the followed feeds: neither XDG_DATA_HOME nor HOME names one");

// --import and --export: the store is changed or read, and the program ends, no window.
int RunOpml(int argc, char *argv[], const Settings &settings)
{
    // The SQLite driver is a plugin, which Qt loads only for an application object.
    const QCoreApplication app(argc, argv);
    const QString store = FeedStorePath(QProcessEnvironment::systemEnvironment());
    QString error = NoStoreFolder;
    int status = 1;
    if (!store.isEmpty()) {
        status = settings.importFile.isEmpty()
                     ? ExportFollowed(settings.exportFile, store, &error)
                     : ImportFollowed(settings.importFile, store, &error);
    }
    if (status != 0)
        std::fputs((QStringLiteral("wirelark: ") + error + u'\n').toLocal8Bit().constData(), stderr);
    return status;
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
    if (!outcome.settings->importFile.isEmpty() || !outcome.settings->exportFile.isEmpty())
        return RunOpml(argc, argv, *outcome.settings);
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
    Following following(*outcome.settings, platform);
    // A store that cannot be opened leaves the reader as it was without followed feeds; the
    // window says why once it stands.
    const QString feedStore = FeedStorePath(QProcessEnvironment::systemEnvironment());
    const QString storeError =
        feedStore.isEmpty() ? NoStoreFolder : following.open(feedStore).error();
    MainWindow window(session, following, platform);
    // The window's size lives in the reader's own settings, never beside the saved address.
    QSettings store(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("wirelark"),
                    QStringLiteral("wirelark"));
    window.restoreSize(store);
    window.rememberSizeIn(&store);
    session.start();
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        window.move(screen->availableGeometry().center() - window.rect().center());
    window.show();
    if (!storeError.isEmpty()) {
        QTimer::singleShot(0, &window, [&window, storeError] {
            window.showMessage(QStringLiteral("The followed feeds cannot be kept: ") + storeError);
        });
    }
    return app.exec();
}
