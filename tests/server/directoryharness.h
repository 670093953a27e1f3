// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

// The built wirelark-directory, as the tests run it.
namespace harness {

// The exact bytes the reader sends for an address.
QByteArray ReaderRequest(const QString &address);

struct HttpAnswer
{
    int status = 0; // 0: no answer
    QByteArray head;
    QByteArray body;
    bool closedByServer = false;
};

// Sends the bytes to host:port and reads until the server closes (bounded).
HttpAnswer Exchange(const QString &host, quint16 port, const QByteArray &request);

struct CommandResult
{
    int exitCode = -1;
    QString out;
    QString err;
};

// One moderation command run to its end.
CommandResult RunCommand(const QString &database, const QStringList &arguments);
// The same, started and left running.
void StartCommand(QProcess &process, const QString &database, const QStringList &arguments);

// The server on one loopback address and port, its log kept.
class DirectoryServer
{
public:
    DirectoryServer(const QString &host, quint16 port, const QString &database,
                    const QStringList &extraArguments = {});
    ~DirectoryServer();
    DirectoryServer(const DirectoryServer &) = delete;
    DirectoryServer &operator=(const DirectoryServer &) = delete;

    // Starts it and waits until it listens; on failure says why.
    bool start(QString *error) { return launch() && waitListening(error); }
    // The two halves, for starting several at once.
    bool launch();
    bool waitListening(QString *error);
    // SIGTERM, then waits for the end; gives the exit code, or -1 when it did not end.
    int stop();
    void kill();
    qint64 pid() const { return process.processId(); }
    QString log();

    HttpAnswer get(const QString &path) const
    {
        return Exchange(host, port, ReaderRequest(QStringLiteral("http://") + host + path));
    }

    const QString host;
    const quint16 port;

private:
    QString database;
    QStringList arguments;
    QProcess process;
    QString logText;
};

// PostgreSQL from Debian's package in a temporary folder, on a unix socket there, run as
// an unprivileged user when the test runs as root. One per suite: it takes seconds to start.
class Postgres
{
public:
    Postgres();
    ~Postgres();
    bool start(QString *error);
    // A fresh, empty database; its address for --database.
    QString createDatabase(const QString &name, QString *error);
    QString socketFolder() const { return dir.path(); }
    // The signal to the server and every process it started (SIGSTOP: a server that stopped
    // answering without closing a connection).
    void signalAll(int signal);

private:
    bool run(const QString &program, const QStringList &arguments, QString *error);
    QString binary(const QString &name) const;

    QTemporaryDir dir;
    QString binFolder;
    QProcess server;
};

} // namespace harness
