// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/pumpedwait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <cmath>

void DispatchPendingEvents(int maxWaitMs)
{
    if (maxWaitMs <= 0) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        return;
    }
    // A local loop blocks in the event dispatcher until something happens or the
    // timer fires, so waiting costs no CPU.
    QEventLoop loop;
    QTimer::singleShot(maxWaitMs, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

void PumpedWaitPast(qint64 nanoseconds)
{
    constexpr qint64 NsPerMs = 1'000'000;
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        const qint64 elapsed = clock.nsecsElapsed();
        if (elapsed > nanoseconds) {
            DispatchPendingEvents(0);
            return;
        }
        // Sleep no longer than until the bound can be passed.
        DispatchPendingEvents(int((nanoseconds - elapsed) / NsPerMs + 1));
    }
}

void PumpedWait(double seconds)
{
    const qint64 wanted = qint64(std::ceil(seconds * 1000.0));
    QElapsedTimer clock; // monotonic: the time of day may jump, this does not
    clock.start();
    for (qint64 elapsed = 0; elapsed < wanted; elapsed = clock.elapsed())
        DispatchPendingEvents(int(wanted - elapsed));
}
