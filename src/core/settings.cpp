#include "core/settings.h"

#include <QCommandLineParser>
#include <QUrl>
#include <algorithm>
#include <cmath>

namespace {

// "OPEN,IDLE" in seconds, fractions allowed; both above zero and at most a day.
bool readTimeouts(const QString &text, Settings &settings)
{
    const QStringList parts = text.split(u',');
    if (parts.size() != 2)
        return false;
    int ms[2] = {};
    for (int i = 0; i < 2; ++i) {
        bool ok = false;
        const double seconds = parts.at(i).trimmed().toDouble(&ok);
        if (!ok || !std::isfinite(seconds) || seconds <= 0 || seconds > 86400)
            return false;
        ms[i] = std::max(1, int(std::lround(seconds * 1000)));
    }
    settings.OpenTimeoutMs = ms[0];
    settings.IdleTimeoutMs = ms[1];
    return true;
}

} // namespace

SettingsOutcome ReadSettings(const QStringList &arguments, const QProcessEnvironment &environment)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Desktop reader for RSS news feeds with a feed directory."));
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption versionOption = parser.addVersionOption();
    const QCommandLineOption hostOption(
        QStringLiteral("directory-host"),
        QStringLiteral("Host name of the feed directory server, with :PORT when it is not "
                       "80 (default: $WIRELARK_DIRECTORY_HOST, else localhost)."),
        QStringLiteral("HOST[:PORT]"));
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

    const QString timeouts = QStringLiteral("WIRELARK_TIMEOUTS");
    if (environment.contains(timeouts) && !readTimeouts(environment.value(timeouts), settings)) {
        outcome.exitCode = 2;
        outcome.output = program + QStringLiteral(": invalid WIRELARK_TIMEOUTS '") +
                         environment.value(timeouts) + u'\'';
        return outcome;
    }
    settings.TestCaFile = environment.value(QStringLiteral("WIRELARK_TEST_CA_FILE"));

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
    if (host.isEmpty() || host.endsWith(u':'))
        return false;
    for (const QChar c : host) {
        if (c.isSpace() || c == u'/' || c == u'@' || c == u'?' || c == u'#')
            return false;
    }
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setAuthority(host, QUrl::StrictMode);
    return url.isValid() && !url.host().isEmpty();
}
