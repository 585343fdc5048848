/*
 * Converts both ways between system time and wall-clock fields with the C library's local time
 * functions, which follow the process's time zone. Fractions of a second are lost on the way to
 * the fields.
 */
#include <ctime>

#include "platform/local_time.h"
#include "platform/local_time_system.h"

namespace y4 {

LocalDateTime toLocalDateTime(std::chrono::system_clock::time_point time) {
    std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm parts{};
    ::localtime_r(&seconds, &parts);
    return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
            parts.tm_hour,        parts.tm_min,     parts.tm_sec};
}

std::optional<std::chrono::system_clock::time_point> momentOfValidLocal(
    const LocalDateTime& local) {
    std::tm parts{};
    // `std::tm` counts years from 1900 and months from 0: March 2024 becomes 124 and 2.
    parts.tm_year = local.year - 1900;
    parts.tm_mon = local.month - 1;
    parts.tm_mday = local.day;
    parts.tm_hour = local.hour;
    parts.tm_min = local.minute;
    parts.tm_sec = local.second;
    parts.tm_isdst = -1;  // let the zone rules decide summer time
    std::time_t seconds = std::mktime(&parts);
    return std::chrono::system_clock::from_time_t(seconds);
}

}  // namespace y4
