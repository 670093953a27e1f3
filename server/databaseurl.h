// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QProcessEnvironment>
#include <QString>

// Where the directory keeps its data, as the Qt SQL driver wants it.
struct DatabaseTarget
{
    enum class Kind
    {
        Sqlite,
        Postgresql
    };
    Kind kind = Kind::Sqlite;
    QString databaseName; // the SQLite file, or the PostgreSQL database
    QString host;         // a host name, an address, or a folder holding the unix socket
    int port = -1;
    QString user;
    QString password;
    QString connectOptions;      // further libpq keywords, "key=value;key=value"
    int statementTimeoutMs = -1; // PostgreSQL: -1 for the program's default
    bool createFolder = false;   // SQLite: the default file, whose state folder may be made
};

// The state folder: $STATE_DIRECTORY, else $XDG_STATE_HOME/wirelark-directory, else
// ~/.local/state/wirelark-directory.
QString StateFolder(const QProcessEnvironment &environment);

// Reads "sqlite:PATH" (an empty PATH means directory.db in the state folder) and the
// postgresql:// or postgres:// URIs that libpq reads, with statement_timeout (milliseconds)
// besides libpq's parameters. On failure returns false with a
// one-line reason.
bool ParseDatabaseUrl(const QString &url, const QProcessEnvironment &environment,
                      DatabaseTarget *target, QString *error);
