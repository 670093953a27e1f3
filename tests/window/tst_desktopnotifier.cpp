// SPDX-License-Identifier: GPL-3.0-or-later
// The new-item notice against a notification service of the test's own, on a private session
// bus of Debian's dbus-daemon: what the service is sent, and what comes back from it.

#include "window/desktopnotifier.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QTemporaryDir>
#include <QVariantMap>
#include <QtTest>
#include <memory>

namespace {

const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString Path = QStringLiteral("/org/freedesktop/Notifications");

} // namespace

// Records every Notify call as a desktop's notification daemon would receive it.
class NotificationRecorder : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Call
    {
        QString appName;
        uint replacesId = 0;
        QString appIcon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int timeout = 0;
    };
    QList<Call> calls;
    uint lastId = 0;

public slots:
    uint Notify(const QString &appName, uint replacesId, const QString &appIcon,
                const QString &summary, const QString &body, const QStringList &actions,
                const QVariantMap &hints, int timeout)
    {
        calls.append({appName, replacesId, appIcon, summary, body, actions, hints, timeout});
        if (replacesId == 0)
            replacesId = ++lastId + 100;
        return replacesId;
    }
    QStringList GetCapabilities() { return {"actions", "body", "body-markup"}; }
    void CloseNotification(uint) {}

signals:
    void ActionInvoked(uint id, const QString &action);
    void NotificationClosed(uint id, uint reason);
};

class TestDesktopNotifier : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void postsOneNoticeAndReplacesIt();
    void onlyPickingTheShownNoticeRaisesTheWindow();
    void closedNoticeIsNotReplaced();
    void nothingWithoutAService();

private:
    bool startRecorder();
    void stopRecorder();

    QTemporaryDir dir;
    QProcess daemon;
    QString address;
    int connections = 0;
    QString recorderConnection;
    std::unique_ptr<NotificationRecorder> recorder;
    QString readerConnection;
    std::unique_ptr<DesktopNotifier> notifier;
};

void TestDesktopNotifier::initTestCase()
{
    QVERIFY(dir.isValid());
    // A bus of its own: no service of the machine can be started on it, and nothing of the
    // user's desktop sees the test.
    const QString config = dir.filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\""
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig>\n  <type>session</type>\n  <listen>unix:path=" +
               dir.filePath(QStringLiteral("bus")).toUtf8() +
               "</listen>\n  <auth>EXTERNAL</auth>\n"
               "  <policy context=\"default\">\n"
               "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
               "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n"
               "  </policy>\n</busconfig>\n");
    file.close();

    daemon.start(QStringLiteral("dbus-daemon"),
                 {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                  QStringLiteral("--print-address=1")});
    QVERIFY2(daemon.waitForStarted(10000), "dbus-daemon is missing: apt-get install dbus");
    QTRY_VERIFY_WITH_TIMEOUT(daemon.canReadLine(), 10000);
    address = QString::fromUtf8(daemon.readLine()).trimmed();
    QVERIFY(!address.isEmpty());
}

void TestDesktopNotifier::cleanupTestCase()
{
    daemon.terminate();
    if (!daemon.waitForFinished(5000)) {
        daemon.kill();
        daemon.waitForFinished(5000);
    }
}

void TestDesktopNotifier::init()
{
    readerConnection = QStringLiteral("reader%1").arg(++connections);
    QDBusConnection bus = QDBusConnection::connectToBus(address, readerConnection);
    QVERIFY(bus.isConnected());
}

void TestDesktopNotifier::cleanup()
{
    notifier.reset();
    QDBusConnection::disconnectFromBus(readerConnection);
    stopRecorder();
}

bool TestDesktopNotifier::startRecorder()
{
    recorderConnection = QStringLiteral("recorder%1").arg(++connections);
    QDBusConnection bus = QDBusConnection::connectToBus(address, recorderConnection);
    recorder = std::make_unique<NotificationRecorder>();
    return bus.isConnected() &&
           bus.registerObject(Path, recorder.get(),
                              QDBusConnection::ExportAllSlots |
                                  QDBusConnection::ExportAllSignals) &&
           bus.registerService(Service);
}

void TestDesktopNotifier::stopRecorder()
{
    if (recorderConnection.isEmpty())
        return;
    QDBusConnection::disconnectFromBus(recorderConnection);
    recorderConnection.clear();
    recorder.reset();
}

void TestDesktopNotifier::postsOneNoticeAndReplacesIt()
{
    QVERIFY(startRecorder());
    notifier = std::make_unique<DesktopNotifier>(QDBusConnection(readerConnection));
    notifier->Notify(QStringLiteral("WIRE"), {"Update 1", "Fish & <b>chips</b>"}, [] {});

    QTRY_COMPARE_WITH_TIMEOUT(recorder->calls.size(), 1, 10000);
    const NotificationRecorder::Call first = recorder->calls.first();
    QCOMPARE(first.appName, QStringLiteral("Wirelark"));
    QCOMPARE(first.replacesId, 0u);
    QCOMPARE(first.appIcon, QStringLiteral("com.corvanel.Wirelark"));
    QCOMPARE(first.summary, QStringLiteral("WIRE"));
    // Feed text is never read as the service's markup.
    QCOMPARE(first.body, QStringLiteral("Update 1\nFish &amp; &lt;b&gt;chips&lt;/b&gt;"));
    QCOMPARE(first.actions.value(0), QStringLiteral("default"));
    QCOMPARE(first.actions.size(), 2);
    QCOMPARE(first.hints.value(QStringLiteral("desktop-entry")).toString(),
             QStringLiteral("com.corvanel.Wirelark"));
    QCOMPARE(first.timeout, -1);

    // The next alert takes the place of the notice still shown.
    QTRY_COMPARE_WITH_TIMEOUT(notifier->ShownNotice(), 101u, 10000);
    notifier->Notify(QStringLiteral("WIRE"), {"Update 2"}, [] {});
    QTRY_COMPARE_WITH_TIMEOUT(recorder->calls.size(), 2, 10000);
    QCOMPARE(recorder->calls.last().replacesId, 101u);
    QCOMPARE(recorder->calls.last().body, QStringLiteral("Update 2"));
}

void TestDesktopNotifier::onlyPickingTheShownNoticeRaisesTheWindow()
{
    QVERIFY(startRecorder());
    notifier = std::make_unique<DesktopNotifier>(QDBusConnection(readerConnection));
    int raised = 0;
    notifier->Notify(QStringLiteral("WIRE"), {"Update 1"}, [&raised] { ++raised; });
    QTRY_COMPARE_WITH_TIMEOUT(notifier->ShownNotice(), 101u, 10000);

    // Another program's notice, and another action of ours, are none of the window's business.
    emit recorder->ActionInvoked(7, QStringLiteral("default"));
    emit recorder->ActionInvoked(101, QStringLiteral("other"));
    emit recorder->ActionInvoked(101, QStringLiteral("default"));
    // Signals arrive in the order sent: once the last one counts, the others have come too.
    QTRY_COMPARE_WITH_TIMEOUT(raised, 1, 10000);
    QTest::qWait(50);
    QCOMPARE(raised, 1);
}

void TestDesktopNotifier::closedNoticeIsNotReplaced()
{
    QVERIFY(startRecorder());
    notifier = std::make_unique<DesktopNotifier>(QDBusConnection(readerConnection));
    notifier->Notify(QStringLiteral("WIRE"), {"Update 1"}, [] {});
    QTRY_COMPARE_WITH_TIMEOUT(notifier->ShownNotice(), 101u, 10000);

    emit recorder->NotificationClosed(101, 2);
    QTRY_COMPARE_WITH_TIMEOUT(notifier->ShownNotice(), 0u, 10000);
    notifier->Notify(QStringLiteral("WIRE"), {"Update 2"}, [] {});
    QTRY_COMPARE_WITH_TIMEOUT(recorder->calls.size(), 2, 10000);
    QCOMPARE(recorder->calls.last().replacesId, 0u);
}

// Without a notification service the alert is the icon and the beep alone: nothing waits, and
// nothing is kept to be shown later by a service that comes after.
void TestDesktopNotifier::nothingWithoutAService()
{
    notifier = std::make_unique<DesktopNotifier>(QDBusConnection(readerConnection));
    QElapsedTimer timer;
    timer.start();
    notifier->Notify(QStringLiteral("WIRE"), {"Update 1"}, [] {});
    QVERIFY(timer.elapsed() < 1000);
    QTest::qWait(200);
    QCOMPARE(notifier->ShownNotice(), 0u);

    QVERIFY(startRecorder());
    QTRY_VERIFY_WITH_TIMEOUT(
        QDBusConnection(readerConnection).interface()->isServiceRegistered(Service).value(), 10000);
    QTest::qWait(200);
    QVERIFY(recorder->calls.isEmpty());

    // Nor without a bus at all.
    DesktopNotifier noBus(QDBusConnection(QStringLiteral("never connected")));
    noBus.Notify(QStringLiteral("WIRE"), {"Update 1"}, [] {});
    QCOMPARE(noBus.ShownNotice(), 0u);
}

QTEST_MAIN(TestDesktopNotifier)
#include "tst_desktopnotifier.moc"
