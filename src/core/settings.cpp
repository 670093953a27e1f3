#include "core/settings.h"

#include <QCommandLineParser>

SettingsOutcome ReadSettings(const QStringList &arguments, const QProcessEnvironment &environment)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Desktop reader for RSS news feeds with a feed directory."));
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption versionOption = parser.addVersionOption();
    const QCommandLineOption hostOption(
        QStringLiteral("directory-host"),
        QStringLiteral("Host name of the feed directory server (default: "
                       "$WIRELARK_DIRECTORY_HOST, else localhost)."),
        QStringLiteral("HOST"));
    const QCommandLineOption browserOption(
        QStringLiteral("browser"),
        QStringLiteral("Program that opens links (default: $WIRELARK_BROWSER, else xdg-open)."),
        QStringLiteral("PROGRAM"));
    parser.addOption(hostOption);
    parser.addOption(browserOption);

    SettingsOutcome outcome;
    const QString program = QStringLiteral("wirelark");
    if (!parser.parse(arguments)) {
        outcome.exitCode = 2;
        outcome.output = program + QStringLiteral(": ") + parser.errorText();
        return outcome;
    }
    if (parser.isSet(helpOption)) {
        outcome.output = parser.helpText();
        return outcome;
    }
    if (parser.isSet(versionOption)) {
        outcome.output = program + QStringLiteral(" ") + QStringLiteral(WIRELARK_VERSION) + u'\n';
        return outcome;
    }
    if (!parser.positionalArguments().isEmpty()) {
        outcome.exitCode = 2;
        outcome.output = program + QStringLiteral(": unexpected argument '") +
                         parser.positionalArguments().constFirst() + u'\'';
        return outcome;
    }

    Settings settings;
    if (parser.isSet(hostOption))
        settings.DirectoryHost = parser.value(hostOption);
    else if (environment.contains(QStringLiteral("WIRELARK_DIRECTORY_HOST")))
        settings.DirectoryHost = environment.value(QStringLiteral("WIRELARK_DIRECTORY_HOST"));
    if (parser.isSet(browserOption))
        settings.Browser = parser.value(browserOption);
    else if (environment.contains(QStringLiteral("WIRELARK_BROWSER")))
        settings.Browser = environment.value(QStringLiteral("WIRELARK_BROWSER"));

    if (!IsUsableHost(settings.DirectoryHost)) {
        outcome.exitCode = 2;
        outcome.output =
            program + QStringLiteral(": invalid directory host '") + settings.DirectoryHost + u'\'';
        return outcome;
    }
    outcome.settings = settings;
    return outcome;
}

QString DirectoryListAddress(const Settings &settings)
{
    return QStringLiteral("http://") + settings.DirectoryHost + QStringLiteral("/feedlist.xml");
}

QString DirectoryRequestAddress(const Settings &settings)
{
    return QStringLiteral("http://") + settings.DirectoryHost + QStringLiteral("/feedlist.php");
}

bool IsUsableHost(const QString &host)
{
    if (host.isEmpty() || host.contains(u'/'))
        return false;
    for (const QChar c : host) {
        if (c.isSpace())
            return false;
    }
    return true;
}
