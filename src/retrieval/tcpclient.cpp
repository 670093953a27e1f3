#include "retrieval/tcpclient.h"
