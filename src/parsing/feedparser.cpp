#include "parsing/feedparser.h"

#include "window/form1.h"

void Form1::ParseText() {}
