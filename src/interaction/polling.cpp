// SPDX-License-Identifier: GPL-3.0-or-later
// The poll timer: fetch the current address again on every fifth tick.

#include "core/tcpclient.h"
#include "window/form1.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace {

constexpr int TicksPerPoll = 5;
constexpr int MostTicks = 6;
// Shorter addresses cannot name a feed, so they are never polled.
constexpr qsizetype LongestUnpolledAddress = 10;

} // namespace

void Form1::PollTick()
{
    // A suggestion leaves the button disabled until the next tick.
    Command4->setEnabled(true);
    ++State.PollTicks;
    if (State.PollTicks > MostTicks)
        State.PollTicks = 0;

    const bool longAddress = Text1->text().size() > LongestUnpolledAddress;
    const bool due = State.PollTicks >= TicksPerPoll;
    if (!longAddress || !due)
        return;

    State.PollTicks = 0;
    Timer1->setInterval(PollInterval);
    // The poll goes to the host and port last set, without closing first: an exchange still
    // under way is left to finish, and with no host yet there is nowhere to go.
    if (ClientHostSet && Winsock1->IsIdle()) {
        PollUnderWay = true;
        RedirectChain.clear();
        Winsock1->Connect();
    }
    Command4->setEnabled(true);
}
