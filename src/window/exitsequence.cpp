// The exit: close the connection, show the splash for two seconds, end.

#include "window/form1.h"

void Form1::ShutDown() {}
