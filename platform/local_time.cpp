/*
 * Checks the fields against the Gregorian calendar first and hands only real dates to the system's
 * conversion, which therefore needs no range checks of its own.
 */
#include "platform/local_time.h"

#include "platform/local_time_system.h"

namespace y4 {

bool validDateTime(const LocalDateTime& local) {
    static constexpr int daysIn[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Runs first because the month indexes the table below.
    if (local.month < 1 || local.month > 12 || local.day < 1) {
        return false;
    }
    bool leap = (local.year % 4 == 0 && local.year % 100 != 0) || local.year % 400 == 0;
    // February 2000 has 29 days (divisible by 400), February 1900 has 28 (divisible by 100 only).
    int days = daysIn[local.month - 1] + (local.month == 2 && leap ? 1 : 0);
    return local.day <= days && local.hour >= 0 && local.hour <= 23 && local.minute >= 0 &&
           local.minute <= 59 && local.second >= 0 && local.second <= 59;
}

std::optional<std::chrono::system_clock::time_point> fromLocalDateTime(const LocalDateTime& local) {
    if (!validDateTime(local)) {
        return std::nullopt;
    }
    return momentOfValidLocal(local);
}

}  // namespace y4
