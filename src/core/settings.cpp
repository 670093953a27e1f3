// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/settings.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <algorithm>
#include <array>
#include <cmath>

namespace {

// "OPEN,IDLE" or "OPEN,IDLE,WHOLE" in seconds, fractions allowed; each above zero and at
// most a day.
bool readTimeouts(const QString &text, Settings &settings)
{
    // Empty parts are kept, so "5,,9" has three parts and fails at the empty one.
    const QStringList parts = text.split(u',');
    if (parts.size() != 2 && parts.size() != 3)
        return false;
    // The third slot starts from the present limit, so two parts leave it alone: "5,20" gives
    // 5000, 20000 and the default 120000.
    int ms[3] = {0, 0, settings.wholeTimeoutMs};
    for (qsizetype i = 0; i < parts.size(); ++i) {
        bool ok = false;
        const double seconds = parts.at(i).trimmed().toDouble(&ok);
        if (!ok || !std::isfinite(seconds) || seconds <= 0 || seconds > 86400)
            return false;
        // 0.0001 seconds rounds to 0 ms and is lifted to 1, so the limit stays above zero. The
        // longest, a day, is 86400000 ms and fits an int.
        ms[i] = std::max(1, int(std::lround(seconds * 1000)));
    }
    // Stored only once every part has passed, so a refused text changes nothing.
    settings.openTimeoutMs = ms[0];
    settings.idleTimeoutMs = ms[1];
    settings.wholeTimeoutMs = ms[2];
    return true;
}

const QString Program = QStringLiteral("wirelark");

// A browser hands over a feed link, a file manager a downloaded feed as a file: address or
// a path; a path only counts when the file is there, so "example.org/feed.xml" stays an
// address.
void readStartAddress(const QString &argument, Settings &settings)
{
    // Unlike a bare path, a file: address counts as a file even when nothing is there. QUrl undoes
    // percent encoding, so %20 in it becomes a space.
    if (argument.startsWith(u"file:", Qt::CaseInsensitive)) {
        // Made absolute now, because EnterStateDirectory can change the working directory later
        // and a relative path would then point elsewhere.
        settings.startFile = QFileInfo(QUrl(argument).toLocalFile()).absoluteFilePath();
        return;
    }
    // The spelling is tested before the disk, so text with a scheme stays an address whatever
    // files exist. isFile is false for a folder, whose name therefore ends up as an address.
    if (!argument.contains(u"://") && !argument.startsWith(u"feed:", Qt::CaseInsensitive) &&
        QFileInfo(argument).isFile()) {
        settings.startFile = QFileInfo(argument).absoluteFilePath();
        return;
    }
    settings.startAddress = argument;
}

// The standard options that QGuiApplication, QApplication and the X11 platform take out of
// the command line themselves. They are read here only so that they are not refused and so
// that --help-all can list them; Qt still gets the whole command line.
struct QtOption
{
    const char *name;
    const char *valueName; // nullptr for a flag
    const char *description;
};

// A Qt option has to be listed here to be accepted: the parser refuses unknown ones, and
// ReadSettings then ends with status 2. The help shows them in this order.
constexpr std::array QtOptions = {
    QtOption{"platform", "name[:options]", "Platform plugin: xcb, wayland, offscreen..."},
    QtOption{"platformpluginpath", "path", "Folder to load platform plugins from."},
    QtOption{"platformtheme", "name", "Platform theme to use."},
    QtOption{"plugin", "plugin", "Additional plugin to load."},
    QtOption{"qwindowgeometry", "geometry", "Geometry of the first window."},
    QtOption{"qwindowicon", "icon", "Icon of the first window."},
    QtOption{"qwindowtitle", "title", "Title of the first window."},
    QtOption{"reverse", nullptr, "Lays out widgets right to left."},
    QtOption{"session", "session", "Restores the session of that name."},
    QtOption{"style", "style", "Widget style (Fusion, Windows...)."},
    QtOption{"stylesheet", "file", "Style sheet to apply."},
    QtOption{"widgetcount", nullptr, "Prints the number of widgets left at exit."},
    QtOption{"qmljsdebugger", "options", "Enables the QML debugger."},
    QtOption{"display", "display", "X11: the X display to use."},
    QtOption{"geometry", "geometry", "X11: geometry of the main window."},
    QtOption{"name", "name", "X11: the application's resource name."},
    QtOption{"title", "title", "X11: title of the main window."},
    QtOption{"nograb", nullptr, "X11: never grab the mouse or keyboard."},
};

QString qtOptionsHelp()
{
    QString help = QStringLiteral("\nQt options (one or two dashes):\n");
    for (const QtOption &option : QtOptions) {
        QString synopsis = QStringLiteral("  -") + QLatin1String(option.name);
        if (option.valueName)
            synopsis += QStringLiteral(" <") + QLatin1String(option.valueName) + u'>';
        // Padding lines up the descriptions: "  -platform <name[:options]>" has 28 characters and
        // gets four spaces more. A synopsis over 32 would not be cut, only push its description to
        // the right.
        help += synopsis.leftJustified(32) + u' ' + QLatin1String(option.description) + u'\n';
    }
    return help;
}

} // namespace

// The first check that applies decides: parse errors, help, version, too many addresses, --import
// with --export, then the timeouts and the host. So --help still works with a malformed
// WIRELARK_TIMEOUTS, but not beside an unknown option. Nothing is printed and the process is not
// ended here; the outcome carries the text and the status to the caller.
SettingsOutcome ReadSettings(const QStringList &arguments, const QProcessEnvironment &environment)
{
    QCommandLineParser parser;
    // Qt's own options are spelled with one dash, as in "-platform offscreen".
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(
        QStringLiteral("Desktop reader for RSS news feeds with a feed directory."));
    const QCommandLineOption helpOption = parser.addHelpOption();
    // addHelpOption has already registered help-all but returns only the --help option. This
    // object is never added to the parser; it just gives isSet the name.
    const QCommandLineOption helpAllOption(QStringLiteral("help-all"));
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
    const QCommandLineOption stateDirOption(
        QStringLiteral("use-state-dir"),
        QStringLiteral("Keep the saved address in $XDG_STATE_HOME/wirelark (created when "
                       "missing) instead of the working directory."));
    const QCommandLineOption importOption(
        QStringLiteral("import"),
        QStringLiteral("Follow the feeds of an OPML file not followed yet, then exit."),
        QStringLiteral("FILE.opml"));
    const QCommandLineOption exportOption(
        QStringLiteral("export"),
        QStringLiteral("Write the followed feeds to an OPML file, then exit."),
        QStringLiteral("FILE.opml"));
    parser.addPositionalArgument(
        QStringLiteral("address"),
        QStringLiteral("Feed to read at start instead of the saved one: an http, https or feed: "
                       "address, or a feed file (read once, not saved)."),
        QStringLiteral("[address]"));
    parser.addOption(hostOption);
    parser.addOption(browserOption);
    parser.addOption(stateDirOption);
    parser.addOption(importOption);
    parser.addOption(exportOption);
    for (const QtOption &qt : QtOptions) {
        QCommandLineOption option(QLatin1String(qt.name), QLatin1String(qt.description));
        // A value name makes the parser take the next argument as the value: in "-style Fusion
        // feed.xml" only feed.xml is left as the address. Without it Fusion would be the address
        // and feed.xml one too many.
        if (qt.valueName)
            option.setValueName(QLatin1String(qt.valueName));
        // Keeps them out of helpText(), which --help and --help-all both print; qtOptionsHelp adds
        // them for the latter.
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }

    SettingsOutcome outcome;
    // parse() only reports a failure, where process() would print it and exit.
    if (!parser.parse(arguments)) {
        outcome.exitCode = 2;
        outcome.output = Program + QStringLiteral(": ") + parser.errorText();
        return outcome;
    }
    if (parser.isSet(helpOption) || parser.isSet(helpAllOption)) {
        // Qt names the program by its path, and before the application object exists by a
        // placeholder; the usage line names it as installed.
        const QString help = parser.helpText();
        // The first line is replaced up to its line break, which is kept, so the rest of Qt's text
        // follows unchanged.
        outcome.output = QStringLiteral("Usage: ") + Program + QStringLiteral(" [options] [address]") +
                         help.mid(help.indexOf(u'\n'));
        if (parser.isSet(helpAllOption))
            outcome.output += qtOptionsHelp();
        return outcome;
    }
    if (parser.isSet(versionOption)) {
        outcome.output = Program + QStringLiteral(" ") + QStringLiteral(WIRELARK_VERSION) + u'\n';
        return outcome;
    }
    // The message names the second address: "a b" complains about 'b'.
    if (parser.positionalArguments().size() > 1) {
        outcome.exitCode = 2;
        outcome.output = Program + QStringLiteral(": unexpected argument '") +
                         parser.positionalArguments().at(1) + u'\'';
        return outcome;
    }

    if (parser.isSet(importOption) && parser.isSet(exportOption)) {
        outcome.exitCode = 2;
        outcome.output = Program + QStringLiteral(": --import and --export go one at a time");
        return outcome;
    }

    Settings settings;
    // value() gives an empty string for an option that was not given, so an empty importFile or
    // exportFile means nothing to import or export.
    settings.importFile = parser.value(importOption);
    settings.exportFile = parser.value(exportOption);
    if (!parser.positionalArguments().isEmpty())
        readStartAddress(parser.positionalArguments().constFirst(), settings);
    // contains() tells set from unset, so a variable set to nothing still replaces localhost, and
    // the host check below refuses it.
    if (parser.isSet(hostOption))
        settings.directoryHost = parser.value(hostOption);
    else if (environment.contains(QStringLiteral("WIRELARK_DIRECTORY_HOST")))
        settings.directoryHost = environment.value(QStringLiteral("WIRELARK_DIRECTORY_HOST"));
    if (parser.isSet(browserOption))
        settings.browser = parser.value(browserOption);
    else if (environment.contains(QStringLiteral("WIRELARK_BROWSER")))
        settings.browser = environment.value(QStringLiteral("WIRELARK_BROWSER"));
    settings.useStateDir = parser.isSet(stateDirOption);

    const QString timeouts = QStringLiteral("WIRELARK_TIMEOUTS");
    // Unset keeps the defaults. Set to nothing is an error, because the empty text splits into one
    // part and readTimeouts wants two or three.
    if (environment.contains(timeouts) && !readTimeouts(environment.value(timeouts), settings)) {
        outcome.exitCode = 2;
        outcome.output = Program + QStringLiteral(": invalid WIRELARK_TIMEOUTS '") +
                         environment.value(timeouts) + u'\'';
        return outcome;
    }
    // No option sets this, so it does not show in the help; it is empty when the variable is
    // unset.
    settings.testCaFile = environment.value(QStringLiteral("WIRELARK_TEST_CA_FILE"));

    // Checked after the sources are merged, so one test covers the option, the variable and the
    // default.
    if (!IsUsableHost(settings.directoryHost)) {
        outcome.exitCode = 2;
        outcome.output =
            Program + QStringLiteral(": invalid directory host '") + settings.directoryHost + u'\'';
        return outcome;
    }
    // Only this path fills in settings. Help and version also leave with exit code 0, so a caller
    // must look at settings, not at the code, to know whether to run.
    outcome.settings = settings;
    return outcome;
}

namespace {

// The program's folder under an XDG base folder: the variable's value when absolute (relative
// values are to be ignored, as the base directory rules say), else the default under HOME.
QString xdgDirectory(const QProcessEnvironment &environment, const QString &variable,
                     const QString &underHome)
{
    // An unset variable reads as empty, which is not absolute either, so unset, empty and relative
    // values all take the HOME branch.
    QString base = environment.value(variable);
    if (!QDir::isAbsolutePath(base)) {
        const QString home = environment.value(QStringLiteral("HOME"));
        if (!QDir::isAbsolutePath(home))
            return {};
        base = home + underHome;
    }
    // cleanPath drops doubled slashes: a base of "/data/" gives "/data/wirelark".
    return QDir::cleanPath(base + QStringLiteral("/wirelark"));
}

} // namespace

QString StateDirectory(const QProcessEnvironment &environment)
{
    return xdgDirectory(environment, QStringLiteral("XDG_STATE_HOME"),
                        QStringLiteral("/.local/state"));
}

QString DataDirectory(const QProcessEnvironment &environment)
{
    return xdgDirectory(environment, QStringLiteral("XDG_DATA_HOME"),
                        QStringLiteral("/.local/share"));
}

bool MakePrivateDirectory(const QString &path)
{
    // QDir takes an empty path as the working directory, which exists, so without this test a
    // folder that could not be determined would be reported as present.
    if (path.isEmpty())
        return false;
    // A folder already there is accepted as it is; its permissions are not changed.
    if (QDir(path).exists())
        return true;
    const QFileInfo folder(path);
    // Parents get ordinary permissions. The path must not end in a slash, or absolutePath() would
    // name the folder itself and mkpath would create it without the private ones; xdgDirectory's
    // cleanPath sees to that. The last exists() below accepts a folder that another process made
    // in the meantime.
    if (!QDir().mkpath(folder.absolutePath()))
        return false;
    // Created with its permissions, so it is never open to others even for a moment.
    return QDir().mkdir(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner) ||
           QDir(path).exists();
}

bool EnterStateDirectory(const QProcessEnvironment &environment)
{
    const QString path = StateDirectory(environment);
    // The working directory stays as it was when the folder cannot be made. The change holds for
    // the whole process, so relative paths resolve in the state folder from then on.
    return MakePrivateDirectory(path) && QDir::setCurrent(path);
}

QString DirectoryListAddress(const Settings &settings)
{
    // The host is pasted in unescaped, port included, which is why ReadSettings puts it through
    // IsUsableHost first.
    return QStringLiteral("http://") + settings.directoryHost + QStringLiteral("/feedlist.xml");
}

QString DirectoryRequestAddress(const Settings &settings)
{
    // LoadDirectory connects to this page first, waits a second, and only then fetches the list.
    return QStringLiteral("http://") + settings.directoryHost + QStringLiteral("/feedlist.php");
}

bool IsUsableHost(const QString &host)
{
    // QUrl reads a trailing colon as no port given, so "example.org:" has to be refused by hand.
    if (host.isEmpty() || host.endsWith(u':'))
        return false;
    for (const QChar c : host) {
        // A slash, "?" or "#" would end the host early and turn the rest into path, query or
        // fragment; "@" would make what stands before it a user name.
        if (c.isSpace() || c == u'/' || c == u'@' || c == u'?' || c == u'#')
            return false;
    }
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setAuthority(host, QUrl::StrictMode);
    // QUrl judges the rest: port 99999 is out of range and makes it invalid, while ":80" has a
    // port but no host.
    return url.isValid() && !url.host().isEmpty();
}
