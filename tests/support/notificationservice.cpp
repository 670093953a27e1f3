// SPDX-License-Identifier: GPL-3.0-or-later
#include "notificationservice.h"

#include <QDBusConnection>
#include <QFile>

// Gives a test its own D-Bus daemon and a notification service to register on it. The bus writes
// its configuration, starts dbus-daemon and reads the address the daemon prints; that address is
// what the service's start connects to. From then on Notify records each call and hands out ids.
// The daemon is asked to end and killed if it takes longer than five seconds, before its temporary
// folder goes.
PrivateSessionBus::~PrivateSessionBus()
{
    if (daemon.state() == QProcess::NotRunning)
        return;
    daemon.terminate();
    if (!daemon.waitForFinished(5000)) {
        daemon.kill();
        daemon.waitForFinished(5000);
    }
}

bool PrivateSessionBus::start(QString *error)
{
    if (!dir.isValid()) {
        *error = QStringLiteral("no temporary folder");
        return false;
    }
    const QString config = dir.filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("cannot write ") + config;
        return false;
    }
    // The socket lies in the temporary folder, so each bus has an address of its own. No service
    // directory is listed, which leaves the daemon nothing to start on demand.
    file.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\""
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig>\n  <type>session</type>\n  <listen>unix:path=" +
               dir.filePath(QStringLiteral("bus")).toUtf8() +
               "</listen>\n  <auth>EXTERNAL</auth>\n"
               "  <policy context=\"default\">\n"
               "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
               "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n"
               "  </policy>\n</busconfig>\n");
    // Closing flushes the buffered text, so the daemon started next reads a complete
    // configuration.
    file.close();

    daemon.start(QStringLiteral("dbus-daemon"),
                 {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                  QStringLiteral("--print-address=1")});
    if (!daemon.waitForStarted(10000)) {
        *error = QStringLiteral("dbus-daemon is missing: apt-get install dbus");
        return false;
    }
    // The address is its first line, printed once the bus listens.
    for (int wait = 0; wait < 100 && !daemon.canReadLine(); ++wait)
        daemon.waitForReadyRead(100);
    // The loop above waits at most 100 times 100 ms, about ten seconds. Without a line by then
    // this stays empty, which counts as failure.
    busAddress = QString::fromUtf8(daemon.readLine()).trimmed();
    if (busAddress.isEmpty()) {
        *error = QStringLiteral("dbus-daemon printed no address: ") +
                 QString::fromLocal8Bit(daemon.readAllStandardError());
        return false;
    }
    return true;
}

NotificationService::~NotificationService()
{
    if (!connection.isEmpty())
        QDBusConnection::disconnectFromBus(connection);
}

bool NotificationService::start(const QString &busAddress, const QString &connectionName)
{
    // Kept before connecting, so the destructor drops the named connection even when a later step
    // fails.
    connection = connectionName;
    QDBusConnection bus = QDBusConnection::connectToBus(busAddress, connection);
    // The object is registered before the name is claimed, so a client that sees the name finds
    // the object already there.
    return bus.isConnected() &&
           bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                              QDBusConnection::ExportAllSlots |
                                  QDBusConnection::ExportAllSignals) &&
           bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
}

uint NotificationService::Notify(const QString &appName, uint replacesId, const QString &appIcon,
                                 const QString &summary, const QString &body,
                                 const QStringList &actions, const QVariantMap &hints, int timeout)
{
    calls.append({appName, replacesId, appIcon, summary, body, actions, hints, timeout});
    // Zero asks for a new notice: the first gets 101, the next 102. Replacing 101 returns 101 and
    // leaves the counter alone.
    return replacesId != 0 ? replacesId : ++lastId;
}

QStringList NotificationService::GetCapabilities()
{
    return {QStringLiteral("actions"), QStringLiteral("body"), QStringLiteral("body-markup")};
}

// Accepts the call, so the caller gets a reply, but records nothing and emits no
// NotificationClosed.
void NotificationService::CloseNotification(uint) {}
