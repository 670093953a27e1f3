// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <optional>

struct Settings
{
    QString directoryHost = QStringLiteral("localhost");
    QString browser = QStringLiteral("xdg-open");
    // How long a connection may take to open, and may receive nothing, before it ends; and
    // how long a whole fetch may take, moves included, however steadily bytes come.
    int openTimeoutMs = 30000;
    int idleTimeoutMs = 60000;
    int wholeTimeoutMs = 120000;
    // A PEM file of the only authorities that TLS trusts, instead of the system's; for tests.
    QString testCaFile;
    // Work in StateDirectory() instead of the working directory the reader was started in.
    bool useStateDir = false;
    // The address given on the command line, fetched at start instead of the saved one.
    QString startAddress;
    // A feed file given on the command line (a path or a file: address), as an absolute
    // path: read once at start and never saved.
    QString startFile;
    // An OPML file to import into the followed feeds, or to export them to; either ends the
    // program without a window.
    QString importFile;
    QString exportFile;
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

// $XDG_STATE_HOME/wirelark, or ~/.local/state/wirelark where that is unset; empty when
// neither names an absolute folder.
QString StateDirectory(const QProcessEnvironment &environment);

// Creates the state folder when it is missing, open to its owner only as the XDG rules ask,
// and makes it the working directory. False when that cannot be done.
bool EnterStateDirectory(const QProcessEnvironment &environment);

// $XDG_DATA_HOME/wirelark, or ~/.local/share/wirelark where that is unset: where the followed
// feeds are kept. Empty when neither names an absolute folder.
QString DataDirectory(const QProcessEnvironment &environment);

// Creates the folder (and its parents) when it is missing, the folder itself open to its
// owner only as the XDG rules ask. True when it is there afterwards.
bool MakePrivateDirectory(const QString &path);

// The directory host goes into addresses as it stands, so it must be exactly a host name,
// or a host name, a colon and a port.
bool IsUsableHost(const QString &host);

// The addresses of the directory server: its feed list, and the page that takes requests.
QString DirectoryListAddress(const Settings &settings);
QString DirectoryRequestAddress(const Settings &settings);
