#pragma once

// The parent of a running process, read from /proc (Linux only): the tests of what the booth
// adopts look whose child a left-behind helper has become.
#include <cstdio>
#include <fstream>
#include <string>

#include <sys/types.h>

namespace y4::test {

// The parent's process id, or 0 once the process is gone.
inline pid_t parentOf(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    long parent = 0;
    // The command name in parentheses may hold spaces; the state and the parent follow it.
    auto close = line.rfind(')');
    if (close == std::string::npos ||
        std::sscanf(line.c_str() + close + 1, " %*c %ld", &parent) != 1) {
        return 0;
    }
    return static_cast<pid_t>(parent);
}

}  // namespace y4::test
