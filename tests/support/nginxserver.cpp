// SPDX-License-Identifier: GPL-3.0-or-later
#include "nginxserver.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <csignal>
#include <sys/prctl.h>

namespace {

// Runs a real nginx as a child process for a test. The start method copies the fixtures into the
// www folder of a temporary directory, fills in the configuration template, launches the program
// and waits for its pid file. The request methods then read access.log from that same directory.
// Template values must be set before start, because the template is filled in there and nowhere
// else.
constexpr int StartTimeoutMs = 10000;
constexpr int StopTimeoutMs = 5000;

// A file that cannot be opened reads as empty, just like one without content. start relies on this
// to notice a missing template, and loggedRequests gives an empty list while there is no log.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(content) == content.size();
}

} // namespace

NginxServer::NginxServer(int hostByte, const QString &confTemplate, const QString &fixtureDir)
    : hostAddress(QStringLiteral("127.0.0.%1").arg(hostByte)), confTemplate(confTemplate),
      fixtureDir(fixtureDir)
{}

// The process has to be gone before the members go, since the temporary folder it works in is
// removed with them. It gets five seconds to end by itself before it is killed.
NginxServer::~NginxServer()
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(StopTimeoutMs)) {
        process.kill();
        process.waitForFinished(StopTimeoutMs);
    }
}

bool NginxServer::start(QString *error)
{
    if (!dir.isValid()) {
        *error = QStringLiteral("no temporary folder");
        return false;
    }
    const QString webRoot = dir.filePath(QStringLiteral("www"));
    QDir().mkpath(webRoot);
    for (const QString &name : QDir(fixtureDir).entryList(QDir::Files)) {
        if (!serve(name, fixture(name))) {
            *error = QStringLiteral("cannot serve ") + name;
            return false;
        }
    }

    QByteArray configuration = readFile(confTemplate);
    configuration.replace("@TEMP@", dir.path().toLocal8Bit());
    configuration.replace("@ROOT@", webRoot.toLocal8Bit());
    configuration.replace("@ADDRESS@", hostAddress.toLatin1());
    // These come after the three fixed names: key PORT fills every "@PORT@", but a "@ROOT@" inside
    // a value is no longer expanded by the lines above.
    for (auto value = values.cbegin(); value != values.cend(); ++value)
        configuration.replace('@' + value.key() + '@', value.value());
    const QString confPath = dir.filePath(QStringLiteral("nginx.conf"));
    const QString pidPath = dir.filePath(QStringLiteral("nginx.pid"));
    if (configuration.isEmpty() || !writeFile(confPath, configuration)) {
        *error = QStringLiteral("cannot write the configuration");
        return false;
    }

    // In the foreground, so that stopping the child stops the server; the error log goes
    // into the temporary folder from the first line on.
    process.setProcessChannelMode(QProcess::MergedChannels);
    // Ends with the test, even when the test is killed.
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    process.start(QStringLiteral(NGINX_PROGRAM),
                  {QStringLiteral("-p"), dir.path(), QStringLiteral("-c"), confPath,
                   QStringLiteral("-e"), dir.filePath(QStringLiteral("error.log")),
                   QStringLiteral("-g"), QStringLiteral("daemon off; pid %1;").arg(pidPath)});
    if (!process.waitForStarted(StartTimeoutMs)) {
        *error = QStringLiteral("nginx did not start: ") + process.errorString();
        return false;
    }
    // nginx writes its pid file once its sockets listen.
    QDeadlineTimer deadline(StartTimeoutMs);
    // waitForFinished serves as a pause of up to 50 ms that also notices at once when nginx exits,
    // for instance over a bad configuration.
    while (!QFile::exists(pidPath) && process.state() == QProcess::Running &&
           !deadline.hasExpired())
        process.waitForFinished(50);
    if (!QFile::exists(pidPath) || process.state() != QProcess::Running) {
        *error = QStringLiteral("nginx is not serving: ") +
                 QString::fromLocal8Bit(process.readAll() +
                                        readFile(dir.filePath(QStringLiteral("error.log"))));
        return false;
    }
    return true;
}

bool NginxServer::serve(const QString &name, const QByteArray &content) const
{
    QByteArray filled = content;
    filled.replace("@HOST@", hostAddress.toLatin1());
    return writeFile(dir.filePath(QStringLiteral("www/") + name), filled);
}

QByteArray NginxServer::fixture(const QString &name) const
{
    QByteArray text = readFile(fixtureDir + u'/' + name);
    text.replace("@HOST@", hostAddress.toLatin1());
    return text;
}

QStringList NginxServer::loggedRequests() const
{
    return QString::fromLatin1(readFile(dir.filePath(QStringLiteral("access.log"))))
        .split(u'\n', Qt::SkipEmptyParts);
}

QStringList NginxServer::requestLines() const
{
    // For 200 "GET /news.xml HTTP/1.0" the capture is GET /news.xml HTTP/1.0. An entry of another
    // shape is passed on whole, so the list stays as long as that of loggedRequests.
    static const QRegularExpression quoted(QStringLiteral("^\\d+ \"(.*)\"$"));
    QStringList lines;
    for (const QString &entry : loggedRequests()) {
        const QRegularExpressionMatch match = quoted.match(entry);
        lines << (match.hasMatch() ? match.captured(1) : entry);
    }
    return lines;
}
