// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

// The new-item alert as a notice of the desktop's notification service
// (org.freedesktop.Notifications on the session bus), which every desktop shows, Wayland ones
// included, where a window icon or a beep may go unseen and unheard. Calls never wait for the
// service, so a slow or missing one cannot stop the window.
class DesktopNotifier : public QObject
{
    Q_OBJECT

public:
    explicit DesktopNotifier(const QDBusConnection &bus, QObject *parent = nullptr);

    // Posts one notice, taking the place of the one posted before while that is still shown.
    void Notify(const QString &channel, const QStringList &titles,
                const std::function<void()> &onActivated);
    // The id the service gave the notice on the screen; 0 for none.
    uint ShownNotice() const { return shownId; }

private slots:
    // Bound by name: D-Bus signals have no function pointers to connect.
    void onActionInvoked(uint id, const QString &action);
    void onNotificationClosed(uint id, uint reason);

private:
    QDBusConnection bus;
    uint shownId = 0; // the notice on the screen, 0 for none
    std::function<void()> activated;
    // Until the service tells otherwise, its body is taken as markup, so feed text is escaped.
    bool bodyMarkup = true;
};
