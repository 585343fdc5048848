#pragma once

// The quit signal lives in platform/ so that the display can watch it without including
// the server; this name stays for the server's own files.
#include "platform/quit_signal.h"
