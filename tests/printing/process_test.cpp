/*
 * Checks runProcess with small shell scripts: output, environment, standard input, signals, time
 * limits and what becomes of background children. runShell is for scripts that are expected to
 * start; the tests about failing starts call runProcess directly. The tests with background
 * children read a process id from the script's output and poll alive until that process is gone.
 */
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/process.h"

namespace y4 {
namespace {

using namespace std::chrono_literals;

ProcessOutcome runShell(const std::string& script, std::chrono::milliseconds limit = 20s) {
    auto outcome = runProcess(ProcessLaunch{"sh", {"-c", script}, {}, limit});
    // A failed start is recorded as a test failure, and a default outcome is returned so that the
    // caller can carry on without reading a missing value.
    EXPECT_TRUE(outcome.has_value());
    return outcome.value_or(ProcessOutcome{});
}

// True while a process of that id exists and is not a zombie waiting to be reaped.
bool alive(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    // The line has the form "42 (name) S ...", and the name may itself hold parentheses. The last
    // one is therefore searched for, and the state letter stands two places after it. For a
    // process that is gone the text is empty and the answer is false.
    std::size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

TEST(RunProcess, CollectsBothStreamsInOrderAndTheExitStatus) {
    // The error line stands between two normal ones, so output that was gathered stream by stream
    // would come out in another order. A status of 3 is still a completed run, not an error of
    // runProcess.
    ProcessOutcome outcome = runShell("echo one; echo two >&2; echo three; exit 3");
    EXPECT_EQ(outcome.output, "one\ntwo\nthree\n");
    EXPECT_EQ(outcome.exitStatus, 3);
    EXPECT_FALSE(outcome.timedOut);
    EXPECT_FALSE(outcome.succeeded());
}

TEST(RunProcess, AddedVariablesReplaceInheritedOnesAndTheRestIsKept) {
    setenv("Y4_PROCESS_TEST_OLD", "inherited", 1);
    setenv("Y4_PROCESS_TEST_KEPT", "kept", 1);
    auto outcome = runProcess(ProcessLaunch{
        "sh",
        {"-c", "printf '%s|%s|%s' \"$Y4_PROCESS_TEST_OLD\" \"$Y4_PROCESS_TEST_KEPT\" \"$NEW\""},
        {{"Y4_PROCESS_TEST_OLD", "replaced"}, {"NEW", "a b=c"}}});
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->output, "replaced|kept|a b=c");
    EXPECT_TRUE(outcome->succeeded());
}

TEST(RunProcess, StandardInputIsEmpty) {
    // On an empty input cat ends at once; if it waited for input, the run would hit the 5 second
    // limit.
    ProcessOutcome outcome = runShell("cat; echo end", 5s);
    EXPECT_EQ(outcome.output, "end\n");
    EXPECT_TRUE(outcome.succeeded());
}

TEST(RunProcess, SignalsTheServiceIgnoresAreNotIgnoredByTheChild) {
    // An ignored signal stays ignored in a program started by exec. Without a reset in the child,
    // `yes` would not be ended by SIGPIPE when head closes the pipe, but would get a write error.
    signal(SIGPIPE, SIG_IGN);
    ProcessOutcome outcome = runShell("yes | head -n 1; echo \"${PIPESTATUS:-done}\"", 5s);
    signal(SIGPIPE, SIG_DFL);
    EXPECT_EQ(outcome.output, "y\ndone\n");
    EXPECT_TRUE(outcome.succeeded());
}

TEST(RunProcess, TimeLimitKillsTheWholeGroup) {
    auto start = std::chrono::steady_clock::now();
    // The shell prints the id of its background child and then waits itself. Killing just the
    // shell would leave that child running. The output from before the kill must be kept, since
    // the id is read from it.
    ProcessOutcome outcome = runShell("sleep 30 & echo $!; sleep 30", 700ms);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(outcome.timedOut);
    EXPECT_FALSE(outcome.exitStatus.has_value());
    EXPECT_FALSE(outcome.succeeded());
    EXPECT_GE(took, 700ms);
    EXPECT_LT(took, 5s);
    pid_t background = std::stoi(outcome.output);
    // A killed process may take a moment to disappear, so it is given up to 5 seconds.
    auto gone = std::chrono::steady_clock::now() + 5s;
    while (alive(background) && std::chrono::steady_clock::now() < gone) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_FALSE(alive(background)) << "the background child outlived its run";
}

TEST(RunProcess, WhatTheProgramLeftRunningEndsWithIt) {
    // The background child holds the output pipe; the run must not wait for it.
    auto start = std::chrono::steady_clock::now();
    // The shell ends right after the echo, so a run that takes as long as the 30 second sleep was
    // waiting for the pipe to close.
    ProcessOutcome outcome = runShell("sleep 30 & echo $!", 20s);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_TRUE(outcome.succeeded());
    pid_t background = std::stoi(outcome.output);
    auto gone = std::chrono::steady_clock::now() + 5s;
    while (alive(background) && std::chrono::steady_clock::now() < gone) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_FALSE(alive(background));
}

TEST(RunProcess, AProgramThatCannotStartIsAnError) {
    auto missing = runProcess(ProcessLaunch{"/nonexistent/y4-program", {}});
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().message.find("y4-program"), std::string::npos);
    // A name not found on the search path is also an error of the launch, not an exit status such
    // as a shell would report.
    EXPECT_FALSE(runProcess(ProcessLaunch{"y4-no-such-program-on-path", {}}));
}

TEST(RunProcess, ProgramsAreFoundOnTheSearchPath) {
    // No shell is involved here: a name without a slash is looked up on PATH, and "%s" reaches the
    // program as a plain argument.
    auto outcome = runProcess(ProcessLaunch{"printf", {"%s", "found"}});
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->output, "found");
}

}  // namespace
}  // namespace y4
