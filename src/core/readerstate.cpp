/*
 * Hands every caller the same record, built on first call.
 */
#include "core/readerstate.h"

ReaderState &Module1::State()
{
    static ReaderState state;
    return state;
}
