// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/readerstate.h"

// Builds the one shared record on the first call; later calls return it.
ReaderState &Module1::State()
{
    static ReaderState state;
    return state;
}
