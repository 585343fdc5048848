/*
 * Breaks a moment down into local calendar fields, shifting the C library's year and month counts
 * to those of LocalDateTime.
 */
#include <ctime>

#include "platform/local_time.h"

namespace y4 {

LocalDateTime toLocalDateTime(std::chrono::system_clock::time_point time) {
    std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm parts{};
    ::localtime_s(&parts, &seconds);
    return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
            parts.tm_hour,        parts.tm_min,     parts.tm_sec};
}

}  // namespace y4
