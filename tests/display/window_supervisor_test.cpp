// Supervision of the window child, with small shell programs in the child's place.
#include <gtest/gtest.h>

#include <signal.h>

#include <cerrno>
#include <fstream>
#include <future>
#include <thread>

#include "display/child_process.h"
#include "display/display_late.h"
#include "display/window_supervisor.h"
#include "platform/platform_texts.h"
#include "tests/support/temp_home.h"

namespace y4 {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Handed to every supervised run as the time the child has to become ready. The timing checks are
// built on it, so a case that runs out of time must take at least 1500 ms.
constexpr auto readinessLimit = 1500ms;
// How long a child that is being stopped may go on after its input was closed before it is
// terminated. A child that heeds the end of its input finishes within it, one that ignores it
// takes at least this much longer.
constexpr auto grace = 400ms;
// One case pastes this into a script between single quotes, so it must not hold a single quote
// itself.
const std::string address = "http://127.0.0.1:41876/#token";

// An empty `environment` stands for this process's own, so a child with no variables at all cannot
// be asked for here.
ChildCommand shell(const std::string& script, std::vector<std::string> environment = {}) {
    if (environment.empty()) {
        environment = currentEnvironment();
    }
    return {"/bin/sh", {"-c", script}, std::move(environment)};
}

struct Outcome {
    Result<> result;
    std::chrono::milliseconds took;
};

// The time covers the whole call, including the stopping of the child, which is what lets the
// tests tell a child that left by itself from one that had to be terminated.
Outcome supervise(const ChildCommand& command, const QuitSignal& quit,
                  const std::string& pageAddress = address) {
    auto start = Clock::now();
    Result<> result = superviseWindow(command, pageAddress, quit, readinessLimit, grace);
    // The cast drops fractions of a millisecond: 1500.9 ms reads as 1500, which still passes a
    // check for at least 1500.
    return {result, std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start)};
}

// The quit signal here is never raised, so only the child's own end or a time limit can finish the
// run.
Outcome supervise(const std::string& script) {
    QuitSignal quit;
    return supervise(shell(script), quit);
}

// Gives success a text of its own, so that one comparison covers both outcomes and a failed check
// prints the message that came instead.
std::string errorText(const Result<>& result) {
    return result ? "(none)" : result.error().message;
}

// How each way of ending, before or after the ready line, reaches the booth.
TEST(WindowSupervisor, TurnsEachEndOfTheChildIntoItsResult) {
    struct Case {
        const char* name;
        std::string script;
        std::string expected;  // "(none)" for success
    };
    // Each script reads the address line first, so its input is still open while the address is
    // written. The expected texts show that the error output picks the message, not the exit
    // status: 'info' with status 0 is reported as a failure with that text, while status 1 in
    // silence reads as a closed window. Only the first output line can be the ready line.
    const std::vector<Case> cases = {
        {"ready, then ends by itself with 0", "read line; echo Y4-READY; exit 0", "(none)"},
        {"ready line with CR LF", "read line; printf 'Y4-READY\\r\\n'; exit 0", "(none)"},
        {"ready line with spaces", "read line; printf '  Y4-READY \\t\\n'; exit 0", "(none)"},
        {"ends with 0 before readiness, silent", "read line; exit 0",
         "Fotofönstret stängdes innan gästläget kunde visas."},
        {"fails before readiness with a text", "read line; echo '  Trasig sida  ' >&2; exit 1",
         "Fotofönstret kunde inte visa gästläget. Trasig sida"},
        {"fails before readiness, silent", "read line; exit 1",
         "Fotofönstret stängdes innan gästläget kunde visas."},
        {"fails after readiness with a text",
         "read line; echo Y4-READY; echo 'Vitt fönster' >&2; exit 1",
         "Fotofönstret kunde inte visa gästläget. Vitt fönster"},
        {"ends with 0 before readiness but wrote a text", "read line; echo 'info' >&2; exit 0",
         "Fotofönstret kunde inte visa gästläget. info"},
        {"ready line only after another line", "read line; echo hello; echo Y4-READY; exit 0",
         "Fotofönstret stängdes innan gästläget kunde visas."},
        {"ready line without its line feed", "read line; printf Y4-READY; exit 0",
         "Fotofönstret stängdes innan gästläget kunde visas."},
        {"the address arrives as one line",
         "read line; test \"$line\" = '" + address + "' && echo Y4-READY; exit 0", "(none)"},
    };
    for (const Case& c : cases) {
        Outcome outcome = supervise(c.script);
        EXPECT_EQ(errorText(outcome.result), c.expected) << c.name;
        // These children all end by themselves. Reaching the limit would mean that the end was
        // noticed only through the timeout.
        EXPECT_LT(outcome.took, readinessLimit) << c.name;
    }
}

// A window that came up late (no readiness in time, or the page still silent after its reload)
// is told apart from one that failed: the first may pass on a computer that has settled.
TEST(WindowSupervisor, KnowsALateWindowFromOneThatFailed) {
    struct Case {
        const char* name;
        std::string script;
        bool late;
    };
    // Both texts go into the scripts between single quotes, so a single quote in either would
    // break the shell command.
    const std::string silent(platformTexts.windowSilentAfterReload);
    const std::string white(platformTexts.windowWhite);
    const std::vector<Case> cases = {
        {"not ready in time", "read line; cat >/dev/null; exit 0", true},
        {"silent after its reload", "read line; echo '" + silent + "' >&2; exit 1", true},
        {"fails with another text", "read line; echo 'Trasig sida' >&2; exit 1", false},
        {"a white window", "read line; echo Y4-READY; echo '" + white + "' >&2; exit 1", false},
        {"closed before readiness", "read line; exit 0", false},
    };
    for (const Case& c : cases) {
        Outcome outcome = supervise(c.script);
        // Asserted rather than expected, because the next line reads the error, which a successful
        // result does not have.
        ASSERT_FALSE(outcome.result) << c.name;
        EXPECT_EQ(cameLate(outcome.result.error()), c.late) << c.name;
    }
}

TEST(WindowSupervisor, AFirstLineOfMoreThan256BytesIsNeverReady) {
    std::string padding(250, ' ');
    // 250 spaces + "Y4-READY" passes the 256 bytes before its line feed.
    QuitSignal quit;
    // The line is 250 + 8 = 258 bytes long. The child stays alive after it, so the refused line
    // shows up as a timeout and not as an early end. The shorter line below has 240 + 8 = 248
    // bytes and is accepted.
    Outcome outcome =
        supervise(shell("read line; printf '" + padding + "Y4-READY\\n'; exec sleep 30"), quit);
    EXPECT_EQ(errorText(outcome.result), platformTexts.windowNotReady);
    // Within the limit it counts: 240 spaces.
    Outcome shorter =
        supervise("read line; printf '" + std::string(240, ' ') + "Y4-READY\\n'; exit 0");
    EXPECT_EQ(errorText(shorter.result), "(none)");
}

TEST(WindowSupervisor, StopsAChildThatIsNotReadyInTime) {
    struct Case {
        const char* name;
        std::string script;
        bool endsOnItsInput;
    };
    const std::vector<Case> cases = {
        {"silent, leaves on its input's end", "read line; cat >/dev/null; exit 0", true},
        {"another first line, ignores its input", "read line; echo starting; exec sleep 30", false},
    };
    for (const Case& c : cases) {
        Outcome outcome = supervise(c.script);
        EXPECT_EQ(errorText(outcome.result), platformTexts.windowNotReady) << c.name;
        EXPECT_GE(outcome.took, readinessLimit) << c.name;
        // `cat` returns when its input closes, so that run takes from 1500 ms to under 1900 ms.
        // `sleep` never reads its input and has to be terminated, which puts it between 1900 ms
        // and 2900 ms.
        if (c.endsOnItsInput) {
            EXPECT_LT(outcome.took, readinessLimit + grace) << c.name;
        } else {
            EXPECT_GE(outcome.took, readinessLimit + grace) << c.name;
        }
        EXPECT_LT(outcome.took, readinessLimit + grace + 1s) << c.name;
    }
}

// 5000 - 2048 = 2952, so exactly the 'A's fall away. If one byte more were kept, an 'A' would
// stand before the two spaces and trimming could no longer remove them.
TEST(WindowSupervisor, KeepsOnlyTheLast2048BytesOfTheErrorOutput) {
    // 5000 bytes: 2952 'A', then two spaces and 2046 'B', which the trim leaves alone.
    Outcome outcome = supervise(
        "read line; head -c 2952 /dev/zero | tr '\\0' A >&2; printf '  ' >&2; "
        "head -c 2046 /dev/zero | tr '\\0' B >&2; exit 1");
    EXPECT_EQ(errorText(outcome.result),
              "Fotofönstret kunde inte visa gästläget. " + std::string(2046, 'B'));
}

// The message names the program and the system's reason, without the sentence about the window
// that the other failures begin with.
TEST(WindowSupervisor, AStartFailureComesBackUnchanged) {
    QuitSignal quit;
    ChildCommand missing{"/nonexistent/y4-window", {}, currentEnvironment()};
    Outcome outcome = supervise(missing, quit);
    EXPECT_EQ(errorText(outcome.result),
              "Kunde inte starta /nonexistent/y4-window: No such file or directory");
}

TEST(WindowSupervisor, AChildThatClosesItsInputCannotTakeTheAddress) {
    // An address longer than the pipe holds: the write waits until the child closes its end.
    QuitSignal quit;
    // 1 << 20 adds 1048576 bytes. A short address would fit into the pipe's buffer, and the write
    // would succeed before the child closed anything.
    std::string longAddress = address + std::string(1 << 20, 'x');
    // The first sleep gives the write time to fill the pipe and block. `exec 0<&-` then closes the
    // shell's input, and the last sleep keeps the child running so that it has to be stopped.
    Outcome outcome = supervise(shell("sleep 0.2; exec 0<&-; exec sleep 30"), quit, longAddress);
    EXPECT_EQ(errorText(outcome.result), "Fotofönstret kunde inte ta emot startadressen.");
    // Stopped: its input is gone already, so it is terminated after the grace.
    EXPECT_GE(outcome.took, grace);
    EXPECT_LT(outcome.took, grace + 2s);
}

// Signal 0 delivers nothing and only asks whether the process exists. A zombie still exists, so
// true means that the process has also been reaped.
bool processGone(pid_t pid) {
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

// Gives -1 when the file is missing or empty. Callers must check for a value above 0 first, since
// `kill` takes 0 and -1 as groups of processes.
pid_t pidFrom(const std::filesystem::path& file) {
    std::ifstream in(file);
    pid_t pid = -1;
    in >> pid;
    return pid;
}

TEST(WindowSupervisor, TheQuitSignalClosesTheChildWithoutAnError) {
    test::TempHome home;
    struct Case {
        const char* name;
        std::string script;
        bool endsOnItsInput;
    };
    const std::vector<Case> cases = {
        {"loading, leaves on its input's end", "read line; cat >/dev/null; exit 0", true},
        {"loading, ignores its input", "read line; exec sleep 30", false},
        {"ready, ignores its input", "read line; echo Y4-READY; exec sleep 30", false},
    };
    for (const Case& c : cases) {
        auto pidFile = home.root() / "child.pid";
        QuitSignal quit;
        // `supervise` blocks this thread, so the signal has to come from another one. Declared
        // after `quit`, the thread is joined before `quit` is destroyed.
        std::jthread raiser([&] {
            std::this_thread::sleep_for(300ms);
            quit.raise();
        });
        // `$$` is the shell's own id, and `exec` keeps it, so the file names the supervised
        // process in the `sleep` cases too.
        Outcome outcome =
            supervise(shell("echo $$ > '" + pidFile.string() + "'; " + c.script), quit);
        EXPECT_EQ(errorText(outcome.result), "(none)") << c.name;
        EXPECT_GE(outcome.took, 300ms) << c.name;
        if (c.endsOnItsInput) {
            EXPECT_LT(outcome.took, 300ms + grace) << c.name;
        } else {
            EXPECT_GE(outcome.took, 300ms + grace) << c.name;
        }
        EXPECT_LT(outcome.took, 300ms + grace + 1s) << c.name;
        // It returned only after the child had ended.
        pid_t pid = pidFrom(pidFile);
        ASSERT_GT(pid, 0) << c.name;
        EXPECT_TRUE(processGone(pid)) << c.name;
    }
}

TEST(WindowSupervisor, HelpersTheChildLeftBehindEndWithIt) {
    // The helper holds the error output open; the result must not wait for it.
    test::TempHome home;
    auto pidFile = home.root() / "helper.pid";
    // The background `sleep` inherits the error output, so a reader waiting for its end would hang
    // for up to 30 s. `$!` is the id of that helper.
    Outcome outcome = supervise("read line; sleep 30 & echo $! > '" + pidFile.string() +
                                "'; echo 'Fel' >&2; exit 1");
    EXPECT_EQ(errorText(outcome.result), "Fotofönstret kunde inte visa gästläget. Fel");
    EXPECT_LT(outcome.took, grace);
    pid_t helper = pidFrom(pidFile);
    ASSERT_GT(helper, 0);
    // Killed with the child's group; its parent shell is gone, so init reaps it.
    for (int i = 0; i < 100 && !processGone(helper); ++i) {
        // At most 100 rounds of 20 ms, about 2 s, because the reaping is done by another process
        // at a time of its own.
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(processGone(helper));
}

TEST(WindowSupervisor, TheChildSeesTheBrowserArgumentsOnce) {
    struct Case {
        const char* name;
        std::vector<std::string> extra;
        std::string expected;
    };
    // In the case with spaces the leading ones are dropped and the two trailing ones stay; with
    // the joining space that makes three before `--disable-gpu`. An empty value adds no joining
    // space.
    const std::vector<Case> cases = {
        {"no operator value", {}, "--disable-gpu"},
        {"operator value",
         {"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS=--lang=sv"},
         "--lang=sv --disable-gpu"},
        {"operator value with spaces around",
         {"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS=  --a --b  "},
         "--a --b   --disable-gpu"},
        {"operator value that disables the GPU itself",
         {"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS=--disable-gpu"},
         "--disable-gpu --disable-gpu"},
        {"empty operator value", {"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS="}, "--disable-gpu"},
        {"two entries: the first counts",
         {"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS=--one",
          "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS=--two"},
         "--one --disable-gpu"},
    };
    for (const Case& c : cases) {
        // The child gets this small environment instead of the test's own, so a value set on the
        // developer's machine cannot leak in. PATH is there for `env` and `grep`.
        std::vector<std::string> parent = {"PATH=/usr/bin:/bin", "LANG=C"};
        parent.insert(parent.end(), c.extra.begin(), c.extra.end());
        QuitSignal quit;
        // The child reports through its error output: ending with status 1 puts the value in
        // brackets, and the number of entries found, into the supervisor's message.
        Outcome outcome = supervise(
            shell("read line; printf '[%s] %s' \"$WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS\" "
                  "\"$(env | grep -c '^WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS=')\" >&2; exit 1",
                  windowChildEnvironment(parent)),
            quit);
        EXPECT_EQ(errorText(outcome.result),
                  "Fotofönstret kunde inte visa gästläget. [" + c.expected + "] 1")
            << c.name;
    }
}

// The variable is taken from its place and put at the end with the added argument, while the other
// entries keep their order.
TEST(WindowChildEnvironment, KeepsTheRestOfTheEnvironment) {
    auto entries =
        windowChildEnvironment({"A=1", "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS=--x", "B=2"});
    EXPECT_EQ(entries,
              (std::vector<std::string>{
                  "A=1", "B=2", "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS=--x --disable-gpu"}));
}

}  // namespace
}  // namespace y4
