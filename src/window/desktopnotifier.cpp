// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/desktopnotifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace {

// Speaks to the notification service over D-Bus without ever blocking: each call goes out
// asynchronously and a watcher picks up its reply later. The constructor subscribes to the
// service's two signals and asks what the service can do. Notify sends a notice and its reply
// stores the id in shownId, which the signal handlers match against and the next Notify passes on
// for replacement. Without a bus connection the constructor and Notify both return early.
const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString Path = QStringLiteral("/org/freedesktop/Notifications");
const QString Interface = QStringLiteral("org.freedesktop.Notifications");
const QString AppName = QStringLiteral("Wirelark");
// The icon in the desktop's icon theme and the menu entry go by the application's id.
const QString AppId = QStringLiteral("com.corvanel.Wirelark");
const QString DefaultAction = QStringLiteral("default");
constexpr int ServerDecidesTimeout = -1;

} // namespace

DesktopNotifier::DesktopNotifier(const QDBusConnection &bus, QObject *parent)
    : QObject(parent), bus(bus)
{
    if (!this->bus.isConnected())
        return;
    this->bus.connect(Service, Path, Interface, QStringLiteral("ActionInvoked"), this,
                      SLOT(onActionInvoked(uint, QString)));
    this->bus.connect(Service, Path, Interface, QStringLiteral("NotificationClosed"), this,
                      SLOT(onNotificationClosed(uint, uint)));

    const QDBusMessage ask =
        QDBusMessage::createMethodCall(Service, Path, Interface, QStringLiteral("GetCapabilities"));
    auto *watcher = new QDBusPendingCallWatcher(this->bus.asyncCall(ask), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher *call) {
                const QDBusPendingReply<QStringList> reply = *call;
                // On an error reply bodyMarkup keeps its starting value of true, so text goes on
                // being escaped.
                if (!reply.isError())
                    bodyMarkup = reply.value().contains(QStringLiteral("body-markup"));
                call->deleteLater();
            });
}

void DesktopNotifier::Notify(const QString &channel, const QStringList &titles,
                             const std::function<void()> &onActivated)
{
    if (!bus.isConnected())
        return;
    activated = onActivated;
    QString body = titles.join(u'\n');
    // For a service that reads markup, "A < B" is sent as "A &lt; B" and shows as written; a
    // plain-text service would show the escape itself.
    if (bodyMarkup)
        body = body.toHtmlEscaped();

    QDBusMessage call =
        QDBusMessage::createMethodCall(Service, Path, Interface, QStringLiteral("Notify"));
    // The order and types of the arguments are fixed by the service's interface. shownId stands in
    // the place of the notice to replace, where 0 asks for a new one, and the actions are pairs of
    // key and label.
    call << AppName << shownId << AppId << channel << body
         << QStringList{DefaultAction, QStringLiteral("Show")}
         << QVariantMap{{QStringLiteral("desktop-entry"), AppId}} << ServerDecidesTimeout;
    // Without a service the call fails and nothing is shown; that is all there is to do.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher *pending) {
                const QDBusPendingReply<uint> reply = *pending;
                if (!reply.isError())
                    shownId = reply.value();
                pending->deleteLater();
            });
}

void DesktopNotifier::onActionInvoked(uint id, const QString &action)
{
    // The service's signals can concern other programs' notices, so the id must match. The test
    // for 0 keeps an id of 0 from matching while no notice is shown.
    if (id != 0 && id == shownId && action == DefaultAction && activated)
        activated();
}

void DesktopNotifier::onNotificationClosed(uint id, uint)
{
    // Back at 0, the next Notify asks for a new notice instead of replacing one that is gone.
    if (id == shownId)
        shownId = 0;
}
