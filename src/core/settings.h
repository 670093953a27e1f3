#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <optional>

struct Settings
{
    QString DirectoryHost = QStringLiteral("localhost");
    QString Browser = QStringLiteral("xdg-open");
};

// What the command line asks for: run with settings, or leave at once with an exit status
// after printing help, the version or an error.
struct SettingsOutcome
{
    std::optional<Settings> settings;
    int exitCode = 0;
    QString output; // for stdout when exitCode is 0, for stderr otherwise
};

// Command-line options win over the environment, which wins over the defaults.
SettingsOutcome ReadSettings(const QStringList &arguments, const QProcessEnvironment &environment);

// A host name goes into addresses as it stands, so it must not be empty or carry a path or
// white space.
bool IsUsableHost(const QString &host);

// The addresses of the directory server: its feed list, and the page that takes requests.
QString DirectoryListAddress(const Settings &settings);
QString DirectoryRequestAddress(const Settings &settings);
