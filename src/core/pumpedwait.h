// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

// Lets the event loop run, sleeping while nothing is pending, for at most maxWaitMs
// milliseconds; with 0 it only dispatches what is already pending.
void DispatchPendingEvents(int maxWaitMs);

// Dispatches events until at least the given number of seconds has passed on a
// monotonic clock.
void PumpedWait(double seconds);

// Dispatches events until strictly more than the given nanoseconds have passed, then
// dispatches what is pending once more. The clock is read before each dispatch, and the pass
// whose reading is past the bound ends the wait.
void PumpedWaitPast(qint64 nanoseconds);
