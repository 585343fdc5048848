#pragma once

// The quit signal belongs to platform/; this name stays until the display includes it there.
#include "platform/quit_signal.h"
