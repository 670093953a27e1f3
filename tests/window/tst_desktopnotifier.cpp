// SPDX-License-Identifier: GPL-3.0-or-later
// The new-item notice against a notification service of the test's own, on a private session
// bus of Debian's dbus-daemon: what the service is sent, and what comes back from it.

#include "notificationservice.h"
#include "window/desktopnotifier.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QtTest>
#include <memory>

namespace {

const QString Service = QStringLiteral("org.freedesktop.Notifications");

} // namespace

class TestDesktopNotifier : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void postsOneNoticeAndReplacesIt();
    void onlyPickingTheShownNoticeRaisesTheWindow();
    void closedNoticeIsNotReplaced();
    void nothingWithoutAService();

private:
    bool startRecorder();
    void stopRecorder();

    PrivateSessionBus bus;
    int connections = 0;
    std::unique_ptr<NotificationService> recorder;
    QString readerConnection;
    std::unique_ptr<DesktopNotifier> notifier;
};

void TestDesktopNotifier::initTestCase()
{
    QString error;
    QVERIFY2(bus.start(&error), qPrintable(error));
}

void TestDesktopNotifier::init()
{
    readerConnection = QStringLiteral("reader%1").arg(++connections);
    QVERIFY(QDBusConnection::connectToBus(bus.address(), readerConnection).isConnected());
}

void TestDesktopNotifier::cleanup()
{
    notifier.reset();
    QDBusConnection::disconnectFromBus(readerConnection);
    stopRecorder();
}

bool TestDesktopNotifier::startRecorder()
{
    recorder = std::make_unique<NotificationService>();
    return recorder->start(bus.address(), QStringLiteral("recorder%1").arg(++connections));
}

void TestDesktopNotifier::stopRecorder()
{
    recorder.reset();
}

void TestDesktopNotifier::postsOneNoticeAndReplacesIt()
{
    QVERIFY(startRecorder());
    notifier = std::make_unique<DesktopNotifier>(QDBusConnection(readerConnection));
    notifier->Notify(QStringLiteral("WIRE"), {"Update 1", "Fish & <b>chips</b>"}, [] {});

    QTRY_COMPARE_WITH_TIMEOUT(recorder->calls.size(), 1, 10000);
    const NotificationService::Call first = recorder->calls.first();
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
