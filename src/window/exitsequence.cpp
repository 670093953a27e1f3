// SPDX-License-Identifier: GPL-3.0-or-later
// The exit: close the connection, show the splash for two seconds in the main window's
// place, end.

#include "core/pumpedwait.h"
#include "core/tcpclient.h"
#include "window/form1.h"
#include "window/form2.h"

namespace {

constexpr double SplashSeconds = 2;

} // namespace

void Form1::ShutDown()
{
    Winsock1->Close();
    hide();
    // A second exit reuses the splash already made, in the window's place of the moment.
    if (!Splash)
        Splash = new Form2(this, Picture1);
    Splash->PlaceSplash();
    Splash->show();
    // Events still run meanwhile: a due poll tick, a late answer from the server.
    PumpedWait(SplashSeconds);
    platform.endProgram();
}
