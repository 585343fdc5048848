#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/error.h"

namespace y4 {

// One run of a program that the service waits for.
struct ProcessLaunch {
    // Looked up on the executable search path when it holds no slash.
    std::string program;
    // The arguments after the program's own name.
    std::vector<std::string> arguments;
    // Added to the service's own environment; each replaces an inherited value of its name.
    std::vector<std::pair<std::string, std::string>> environment;
    // From the start; when it has passed, the process and everything it started are killed.
    std::chrono::milliseconds timeLimit{std::chrono::seconds(45)};
};

struct ProcessOutcome {
    // Standard output and standard error together, in the order they arrived.
    std::string output;
    // The exit status; none when the process ended by a signal or was killed.
    std::optional<int> exitStatus;
    bool timedOut = false;

    bool succeeded() const { return !timedOut && exitStatus == 0; }
};

// Runs the program with standard input empty and waits for it, at most the time limit.
// The program runs in a process group of its own; when it ends, or when the time is up, the
// whole group is killed, so nothing it started outlives the run. Fails only when the program
// cannot be started.
Result<ProcessOutcome> runProcess(const ProcessLaunch& launch);

// This process's environment as "NAME=value" entries: what a child started from here inherits.
std::vector<std::string> currentEnvironment();

}  // namespace y4
