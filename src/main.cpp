#include "core/readerstate.h"
#include "core/settings.h"
#include "retrieval/winsock.h"
#include "window/form1.h"

#include <QApplication>
#include <QMessageBox>
#include <QProcess>
#include <QScreen>
#include <cstdio>
#include <cstdlib>

namespace {

// The real desktop behind the reader's seams.
Platform systemPlatform(const Settings &settings)
{
    Platform platform;
    const ClientTimeouts timeouts{settings.OpenTimeoutMs, settings.IdleTimeoutMs};
    platform.makeClient = [timeouts, caFile = settings.TestCaFile](QObject *parent) {
        return new Winsock(parent, timeouts, caFile);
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

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("wirelark"));
    QApplication::setApplicationVersion(QStringLiteral(WIRELARK_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("com.corvanel.Wirelark"));

    Form1 form(Module1::State(), *outcome.settings, systemPlatform(*outcome.settings));
    form.StartUp();
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        form.move(screen->availableGeometry().center() - form.rect().center());
    form.show();
    return app.exec();
}
