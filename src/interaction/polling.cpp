// The poll timer: fetch again every fifth tick.

#include "window/form1.h"

void Form1::PollTick() {}
