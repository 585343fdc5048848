// Local time in the time zone Windows is set to. The C runtime's local time is not used: it
// reads a TZ variable first when one is set (a Cygwin or Git shell exports one) and misreads
// the POSIX and zone-name forms such shells give it.
#include <windows.h>

#include "platform/file_windows.h"
#include "platform/local_time.h"
#include "platform/local_time_system.h"

namespace y4 {

namespace {

// 100 ns steps between 1601-01-01 and 1970-01-01.
constexpr long long unixEpochTicks = 116444736000000000LL;

SYSTEMTIME systemTimeOf(std::chrono::system_clock::time_point time) {
    auto steps =
        std::chrono::duration_cast<std::chrono::duration<long long, std::ratio<1, 10000000>>>(
            time.time_since_epoch());
    auto ticks = static_cast<unsigned long long>(steps.count() + unixEpochTicks);
    FILETIME file{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    SYSTEMTIME parts{};
    ::FileTimeToSystemTime(&file, &parts);
    return parts;
}

// The rules of the system's time zone for `year` (summer time dates may change from year to
// year); the rules in force now when the system has none by year.
std::optional<TIME_ZONE_INFORMATION> zoneRulesFor(WORD year) {
    DYNAMIC_TIME_ZONE_INFORMATION dynamic{};
    TIME_ZONE_INFORMATION rules{};
    if (::GetDynamicTimeZoneInformation(&dynamic) != TIME_ZONE_ID_INVALID &&
        ::GetTimeZoneInformationForYear(year, &dynamic, &rules)) {
        return rules;
    }
    if (::GetTimeZoneInformation(&rules) != TIME_ZONE_ID_INVALID) {
        return rules;
    }
    return std::nullopt;
}

}  // namespace

LocalDateTime toLocalDateTime(std::chrono::system_clock::time_point time) {
    SYSTEMTIME universal = systemTimeOf(time);
    SYSTEMTIME local = universal;
    auto rules = zoneRulesFor(universal.wYear);
    if (rules) {
        ::SystemTimeToTzSpecificLocalTime(&*rules, &universal, &local);
    }
    return {local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond};
}

std::optional<std::chrono::system_clock::time_point> momentOfValidLocal(
    const LocalDateTime& local) {
    SYSTEMTIME wall{};
    wall.wYear = static_cast<WORD>(local.year);
    wall.wMonth = static_cast<WORD>(local.month);
    wall.wDay = static_cast<WORD>(local.day);
    wall.wHour = static_cast<WORD>(local.hour);
    wall.wMinute = static_cast<WORD>(local.minute);
    wall.wSecond = static_cast<WORD>(local.second);
    SYSTEMTIME universal = wall;
    auto rules = zoneRulesFor(wall.wYear);
    if (rules && !::TzSpecificLocalTimeToSystemTime(&*rules, &wall, &universal)) {
        return std::nullopt;
    }
    FILETIME file{};
    if (!::SystemTimeToFileTime(&universal, &file)) {
        return std::nullopt;
    }
    return timeOf(file);
}

}  // namespace y4
