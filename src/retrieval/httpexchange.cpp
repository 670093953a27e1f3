// The HTTP exchange: send the request, capture the response, parse when the server closes.

#include "window/form1.h"

void Form1::SendRequest() {}

void Form1::CaptureChunk() {}

void Form1::FinishFetch() {}

void Form1::ConnectionFailed() {}
