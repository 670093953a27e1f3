// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// nginx as Debian ships it, on 127.0.0.N with a configuration of the test's own, serving
// copies of the fixture files from a temporary folder. It runs in the foreground as the
// test's child and stops with this object.
class NginxServer
{
public:
    // confTemplate: a configuration with @TEMP@, @ROOT@ and @ADDRESS@ (and any value set
    // with setValue) to fill in; fixtureDir: the files to serve.
    NginxServer(int hostByte, const QString &confTemplate, const QString &fixtureDir);
    ~NginxServer();
    NginxServer(const NginxServer &) = delete;
    NginxServer &operator=(const NginxServer &) = delete;

    // Fills "@KEY@" in the configuration with the value; before start.
    void setValue(const QByteArray &key, const QByteArray &value) { values[key] = value; }
    // The server's temporary folder, for files its configuration names.
    QString path() const { return dir.path(); }

    // Serves every fixture and waits until nginx listens; on failure says why.
    bool start(QString *error);

    QString host() const { return hostAddress; }
    QString address(const QString &path) const
    {
        return QStringLiteral("http://") + hostAddress + path;
    }

    // Writes a file into the web root with every "@HOST@" replaced by the server's host.
    bool serve(const QString &name, const QByteArray &content) const;
    // The named fixture's text, "@HOST@" filled in.
    QByteArray fixture(const QString &name) const;

    // Each request nginx has logged so far: its status, a blank and the quoted request
    // line, such as 200 "GET http://127.0.0.70/news.xml HTTP/1.0".
    QStringList loggedRequests() const;
    // The request lines alone, in order.
    QStringList requestLines() const;

private:
    QString hostAddress;
    QString confTemplate;
    QString fixtureDir;
    QMap<QByteArray, QByteArray> values;
    QTemporaryDir dir;
    QProcess process;
};
