#pragma once

#include <chrono>
#include <optional>

namespace y4 {

// A date and time on the computer's wall clock.
struct LocalDateTime {
    int year = 1970;
    int month = 1;  // 1 to 12
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// The wall-clock reading of `time` in the computer's time zone.
LocalDateTime toLocalDateTime(std::chrono::system_clock::time_point time);

// The moment a wall-clock reading in the computer's time zone stands for; none when the
// fields are no real date and time (month 13, 31 April, hour 24, ...).
std::optional<std::chrono::system_clock::time_point> fromLocalDateTime(const LocalDateTime& local);

// True when the fields name a real calendar date and time of day.
bool validDateTime(const LocalDateTime& local);

}  // namespace y4
