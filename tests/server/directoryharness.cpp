// SPDX-License-Identifier: GPL-3.0-or-later
#include "directoryharness.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QThread>
#include <QUuid>
#include <csignal>
#include <unistd.h>

namespace harness {

namespace {
// Runs the directory program and a private PostgreSQL as child processes, and talks to the
// directory over plain sockets. Postgres::start() builds a fresh cluster and waits until it
// accepts connections; createDatabase() then gives the address that DirectoryServer and the
// commands pass as --database. A DirectoryServer is launched, waited for until its log says it
// listens, asked through Exchange(), and ended by stop(), kill() or its destructor. Calls block
// with a time limit, mostly this one in milliseconds, so no event loop is needed.
constexpr int WaitMs = 10000;
}

// The whole address stands in the request line, with HTTP/1.0 and no Host line.
QByteArray ReaderRequest(const QString &address)
{
    return "GET " + address.toUtf8() + " HTTP/1.0\r\nAccept: */*\r\nAccept: text/html\r\n\r\n";
}

// Without a connection the answer keeps its defaults, status 0 and closedByServer false. A server
// that leaves the connection open costs the full time limit, after which whatever arrived is still
// parsed.
HttpAnswer Exchange(const QString &host, quint16 port, const QByteArray &request)
{
    HttpAnswer answer;
    QTcpSocket socket;
    socket.connectToHost(host, port);
    if (!socket.waitForConnected(WaitMs))
        return answer;
    socket.write(request);
    QByteArray bytes;
    QDeadlineTimer deadline(WaitMs);
    while (!deadline.hasExpired()) {
        // Both conditions are needed: the server may have closed while its last bytes still wait
        // in the buffer.
        if (socket.state() != QAbstractSocket::ConnectedState && socket.bytesAvailable() == 0)
            break;
        // Waits in slices of 100 ms, so that the loop looks at the state and the deadline again.
        // The wait also sends the request, which write() only queued.
        socket.waitForReadyRead(100);
        bytes += socket.readAll();
    }
    bytes += socket.readAll();
    // Nothing here closes the socket before this point, so any other state means the connection
    // ended from outside. It is set before parsing, so it holds for an answer without a full head
    // too.
    answer.closedByServer = socket.state() != QAbstractSocket::ConnectedState;
    const qsizetype end = bytes.indexOf("\r\n\r\n");
    if (end < 0)
        return answer;
    answer.head = bytes.left(end);
    answer.body = bytes.mid(end + 4);
    // "HTTP/1.1 200 OK" splits into three parts, and the second gives 200. A part that is no
    // number leaves the status at 0.
    const QList<QByteArray> statusLine = answer.head.left(answer.head.indexOf('\r')).split(' ');
    if (statusLine.size() >= 2)
        answer.status = statusLine[1].toInt();
    return answer;
}

// A command that does not start or does not end in time gives -1 and empty output.
CommandResult RunCommand(const QString &database, const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral(DIRECTORY_BINARY),
                  arguments + QStringList{QStringLiteral("--database"), database});
    CommandResult result;
    if (!process.waitForFinished(WaitMs)) {
        process.kill();
        // Waits again so that the killed process is gone before its QProcess is destroyed.
        process.waitForFinished(WaitMs);
        return result;
    }
    // After a crash exitCode() has no meaning, so -1 is given.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

// Returns without waiting even for the start. The caller owns the process object and must keep it
// alive while the command runs.
void StartCommand(QProcess &process, const QString &database, const QStringList &arguments)
{
    process.start(QStringLiteral(DIRECTORY_BINARY),
                  arguments + QStringList{QStringLiteral("--database"), database});
}

DirectoryServer::DirectoryServer(const QString &host, quint16 port, const QString &database,
                                 const QStringList &extraArguments)
    : host(host), port(port), database(database), arguments(extraArguments)
{}

DirectoryServer::~DirectoryServer()
{
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(WaitMs);
    }
}

bool DirectoryServer::launch()
{
    // Without this, a second launch would find "listening on" from the run before and report
    // success too early.
    logText.clear();
    // waitForReadyRead() watches the current read channel, which is standard output by default;
    // the log comes on standard error.
    process.setReadChannel(QProcess::StandardError);
    process.start(QStringLiteral(DIRECTORY_BINARY),
                  QStringList{QStringLiteral("serve"), QStringLiteral("--listen"), host,
                              QStringLiteral("--port"), QString::number(port),
                              QStringLiteral("--database"), database} +
                      arguments);
    // True means only that the process exists; waitListening() tells when it can be connected to.
    return process.waitForStarted(WaitMs);
}

bool DirectoryServer::waitListening(QString *error)
{
    QDeadlineTimer deadline(WaitMs);
    while (!deadline.hasExpired()) {
        process.waitForReadyRead(50);
        // Read before the state is checked, so that the last words of a process that ended get
        // into the error. The text is gathered because a log line may arrive in pieces.
        logText += QString::fromUtf8(process.readAllStandardError());
        if (logText.contains(QStringLiteral("listening on")))
            return true;
        if (process.state() == QProcess::NotRunning) {
            *error = QStringLiteral("the directory ended: ") + logText;
            return false;
        }
    }
    *error = QStringLiteral("the directory did not listen in time: ") + logText;
    return false;
}

// -1 also stands for a server that was not running or crashed. If it does not end in time it is
// left running, and the destructor kills it.
int DirectoryServer::stop()
{
    if (process.state() == QProcess::NotRunning)
        return -1;
    process.terminate();
    if (!process.waitForFinished(WaitMs))
        return -1;
    log();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

void DirectoryServer::kill()
{
    // The check matters because processId() is 0 once the process has ended, and kill() with 0
    // signals the test's own process group.
    if (process.state() != QProcess::NotRunning)
        ::kill(pid_t(process.processId()), SIGKILL);
    process.waitForFinished(WaitMs);
}

// Moves new output into logText and returns everything since the last launch().
QString DirectoryServer::log()
{
    logText += QString::fromUtf8(process.readAllStandardError());
    return logText;
}

Postgres::Postgres()
{
    // Debian keeps the server programs out of PATH, under the major version.
    const QStringList versions =
        QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    int best = 0;
    for (const QString &version : versions) {
        // Versions are compared as numbers, so 15 beats 9. A folder whose name is no number counts
        // as 0 and is passed over, as is a version without initdb.
        if (version.toInt() > best && QFile::exists(QStringLiteral("/usr/lib/postgresql/") +
                                                    version + QStringLiteral("/bin/initdb"))) {
            best = version.toInt();
            binFolder = QStringLiteral("/usr/lib/postgresql/") + version + QStringLiteral("/bin");
        }
    }
}

Postgres::~Postgres()
{
    if (server.state() != QProcess::NotRunning) {
        // The fast shutdown: open connections are ended, nothing waits.
        ::kill(pid_t(server.processId()), SIGINT);
        // A server that ignores the request, for instance because signalAll() left it stopped, is
        // killed after the time limit.
        if (!server.waitForFinished(WaitMs)) {
            server.kill();
            server.waitForFinished(WaitMs);
        }
    }
}

QString Postgres::binary(const QString &name) const
{
    return binFolder + u'/' + name;
}

namespace {

// PostgreSQL refuses to run as root; the test then runs it as nobody.
QStringList AsServerUser(const QString &program, const QStringList &arguments)
{
    if (::geteuid() != 0)
        return QStringList{program} + arguments;
    // setpriv replaces itself with the program, so the process id QProcess knows is that of
    // PostgreSQL itself, and signals sent to it arrive there.
    return QStringList{QStringLiteral("setpriv"), QStringLiteral("--reuid=nobody"),
                       QStringLiteral("--regid=nogroup"), QStringLiteral("--clear-groups"),
                       program} +
           arguments;
}

} // namespace

bool Postgres::run(const QString &program, const QStringList &arguments, QString *error)
{
    const QStringList command = AsServerUser(program, arguments);
    QProcess process;
    // One merged stream, so that the error text below holds both kinds of output.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setWorkingDirectory(dir.path());
    process.start(command.constFirst(), command.mid(1));
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        *error = program + QStringLiteral(" failed: ") + QString::fromUtf8(process.readAll());
        return false;
    }
    return true;
}

bool Postgres::start(QString *error)
{
    if (binFolder.isEmpty()) {
        *error = QStringLiteral("no PostgreSQL under /usr/lib/postgresql (install postgresql)");
        return false;
    }
    if (!dir.isValid()) {
        *error = QStringLiteral("no temporary folder");
        return false;
    }
    // QTemporaryDir gives access to its owner only, so nobody must own the folder before initdb
    // can write into it.
    if (::geteuid() == 0) {
        QProcess chown;
        chown.start(QStringLiteral("chown"), {QStringLiteral("nobody:nogroup"), dir.path()});
        if (!chown.waitForFinished(WaitMs) || chown.exitCode() != 0) {
            *error = QStringLiteral("cannot hand the folder to nobody");
            return false;
        }
    }
    const QString data = dir.filePath(QStringLiteral("data"));
    // The user made here is the one that the probe and createDatabase() log in as, without a
    // password. Syncing is off, here and in the server, because the data need not outlive the
    // test.
    if (!run(binary(QStringLiteral("initdb")),
             {QStringLiteral("-D"), data, QStringLiteral("-U"), QStringLiteral("wirelark"),
              QStringLiteral("--auth=trust"), QStringLiteral("--encoding=UTF8"),
              QStringLiteral("--no-locale"), QStringLiteral("--no-sync")},
             error))
        return false;
    // Only the unix socket in the temporary folder: nothing on the network.
    const QStringList command = AsServerUser(
        binary(QStringLiteral("postgres")),
        {QStringLiteral("-D"), data, QStringLiteral("-k"), dir.path(), QStringLiteral("-c"),
         QStringLiteral("listen_addresses="), QStringLiteral("-c"), QStringLiteral("fsync=off")});
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.start(command.constFirst(), command.mid(1));
    if (!server.waitForStarted(WaitMs)) {
        *error = QStringLiteral("postgres did not start");
        return false;
    }
    // A started process does not accept connections yet, so it is probed until one opens.
    QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired()) {
        {
            QSqlDatabase db =
                QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("probe"));
            db.setHostName(dir.path());
            db.setUserName(QStringLiteral("wirelark"));
            db.setDatabaseName(QStringLiteral("postgres"));
            const bool open = db.open();
            db.close();
            if (open) {
                // This return leaves from inside the block, so the handle is let go by hand first;
                // Qt warns when a connection is removed while a handle still uses it.
                db = QSqlDatabase();
                QSqlDatabase::removeDatabase(QStringLiteral("probe"));
                return true;
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("probe"));
        if (server.state() == QProcess::NotRunning) {
            *error = QStringLiteral("postgres ended: ") + QString::fromUtf8(server.readAll());
            return false;
        }
        QThread::msleep(100);
    }
    *error = QStringLiteral("postgres did not accept connections in time");
    return false;
}

// A server stopped with SIGSTOP needs SIGCONT before it can act on the destructor's shutdown
// signal.
void Postgres::signalAll(int signal)
{
    const qint64 postmaster = server.processId();
    // No process gives 0, which kill() would take as the caller's own process group.
    if (postmaster <= 0)
        return;
    QList<pid_t> pids{pid_t(postmaster)};
    // The backends are the postmaster's children; the fourth field of stat is the parent.
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        QFile stat(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
        // Skips folders that are no process, and processes that ended after the listing.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // The program name stands in parentheses and may hold spaces, so splitting starts after
        // the last one: "812 (postgres) S 800 1" gives "S", "800", "1", with the parent at index
        // 1.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1].toLongLong() == postmaster)
            pids << pid_t(entry.toLongLong());
    }
    for (const pid_t pid : pids)
        ::kill(pid, signal);
}

QString Postgres::createDatabase(const QString &name, QString *error)
{
    QString address;
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("create"));
        db.setHostName(dir.path());
        db.setUserName(QStringLiteral("wirelark"));
        db.setDatabaseName(QStringLiteral("postgres"));
        if (!db.open()) {
            *error = db.lastError().text();
        } else {
            // The name is the test's own constant, never outside input.
            QSqlQuery query(db);
            // The name goes in unquoted, and PostgreSQL folds such names to lower case, so it has
            // to be a plain lower-case identifier to match the address.
            if (query.exec(QStringLiteral("CREATE DATABASE ") + name))
                address = QStringLiteral("postgresql:///") + name + QStringLiteral("?host=") +
                          dir.path() + QStringLiteral("&user=wirelark");
            else
                *error = query.lastError().text();
        }
        db.close();
    }
    // Stands after the block because db and query must both be gone before the connection is
    // removed.
    QSqlDatabase::removeDatabase(QStringLiteral("create"));
    return address;
}

} // namespace harness
