#include "platform/local_time.h"

#include <ctime>

namespace y4 {

// The system's own conversion of `seconds` to the wall clock of the computer's time zone
// (local_time_linux.cpp, local_time_windows.cpp).
std::tm localParts(std::time_t seconds);

LocalDateTime toLocalDateTime(std::chrono::system_clock::time_point time) {
    std::tm parts = localParts(std::chrono::system_clock::to_time_t(time));
    return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
            parts.tm_hour,        parts.tm_min,     parts.tm_sec};
}

bool validDateTime(const LocalDateTime& local) {
    static constexpr int daysIn[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (local.month < 1 || local.month > 12 || local.day < 1) {
        return false;
    }
    bool leap = (local.year % 4 == 0 && local.year % 100 != 0) || local.year % 400 == 0;
    int days = daysIn[local.month - 1] + (local.month == 2 && leap ? 1 : 0);
    return local.day <= days && local.hour >= 0 && local.hour <= 23 && local.minute >= 0 &&
           local.minute <= 59 && local.second >= 0 && local.second <= 59;
}

std::optional<std::chrono::system_clock::time_point> fromLocalDateTime(const LocalDateTime& local) {
    if (!validDateTime(local)) {
        return std::nullopt;
    }
    std::tm parts{};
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
