#pragma once

// Lets the event loop run, sleeping while nothing is pending, for at most maxWaitMs
// milliseconds; with 0 it only dispatches what is already pending.
void DispatchPendingEvents(int maxWaitMs);

// Dispatches events until at least the given number of seconds has passed on a
// monotonic clock.
void PumpedWait(double seconds);
