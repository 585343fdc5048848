#pragma once

#include <chrono>
#include <optional>

#include "platform/local_time.h"

namespace y4 {

// The system's own reading of a wall-clock time that `validDateTime` accepted, in the
// computer's time zone (local_time_linux.cpp, local_time_windows.cpp); none when the system
// cannot place it (a year before its calendar starts).
std::optional<std::chrono::system_clock::time_point> momentOfValidLocal(const LocalDateTime& local);

}  // namespace y4
