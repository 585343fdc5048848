#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/descendants.h"
#include "platform/process.h"
#include "tests/support/process_parent.h"
#include "tests/support/temp_home.h"

extern char** environ;

namespace y4::test {
namespace {

using namespace std::chrono_literals;

bool alive(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) {
        return false;
    }
    auto close = line.rfind(')');
    return close != std::string::npos && line.size() > close + 2 && line[close + 2] != 'Z';
}

pid_t spawnShell(const std::string& script) {
    pid_t pid = 0;
    const char* argv[] = {"/bin/sh", "-c", script.c_str(), nullptr};
    EXPECT_EQ(::posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ),
              0);
    return pid;
}

// Waits until the file holds `count` lines (at most 30 s) and returns them as process ids.
std::vector<pid_t> waitForPids(const std::filesystem::path& file, std::size_t count) {
    for (auto end = std::chrono::steady_clock::now() + 30s;
         std::chrono::steady_clock::now() < end;) {
        std::ifstream in(file);
        std::vector<pid_t> pids;
        for (long pid = 0; in >> pid;) {
            pids.push_back(static_cast<pid_t>(pid));
        }
        if (pids.size() >= count) {
            return pids;
        }
        std::this_thread::sleep_for(10ms);
    }
    return {};
}

// What a browser engine leaves: a helper that detached itself from its parent (a bus daemon
// forks twice and its first child ends), one that ignores the polite request, and the child
// that started them still running.
TEST(Descendants, EndsDetachedAndStubbornOnesWithTheBooth) {
    TempHome home;
    const auto file = home.root() / "pids";
    adoptOrphans();
    pid_t child = spawnShell("( sleep 1000 & echo $! >>'" + file.string() +
                             "' ) ; "
                             "( trap '' TERM; exec sleep 1000 ) & echo $! >>'" +
                             file.string() +
                             "'; "
                             "echo $$ >>'" +
                             file.string() + "'; wait");
    auto pids = waitForPids(file, 3);
    ASSERT_EQ(pids.size(), 3u);
    for (pid_t pid : pids) {
        EXPECT_TRUE(alive(pid)) << pid;
    }
    // The detached one is now this process's own.
    EXPECT_EQ(parentOf(pids[0]), ::getpid());

    endDescendants(500ms);
    for (pid_t pid : pids) {
        EXPECT_FALSE(alive(pid)) << pid;
    }
    // Reaped too: nothing is left for this process to wait for.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    (void)child;
}

bool listed(pid_t pid) {
    return std::filesystem::exists("/proc/" + std::to_string(pid));
}

// Waits until no process `pids` names is listed any more (at most 30 s); those still listed.
std::vector<pid_t> stillListed(const std::vector<pid_t>& pids) {
    std::vector<pid_t> left = pids;
    for (auto end = std::chrono::steady_clock::now() + 30s;
         !left.empty() && std::chrono::steady_clock::now() < end;) {
        std::erase_if(left, [](pid_t pid) { return !listed(pid); });
        if (!left.empty()) {
            std::this_thread::sleep_for(10ms);
        }
    }
    return left;
}

std::vector<pid_t> pidsIn(const std::string& text) {
    std::istringstream in(text);
    std::vector<pid_t> pids;
    for (long pid = 0; in >> pid;) {
        pids.push_back(static_cast<pid_t>(pid));
    }
    return pids;
}

ProcessLaunch shell(const std::string& script) {
    return {.program = "/bin/sh", .arguments = {"-c", script}};
}

// What a print script leaves: a helper it put in the background, killed with the script's
// group when the script ends, and one that went off into a session of its own and ends later.
// Both come to the booth, and neither may stay a zombie while the booth runs.
TEST(Descendants, AdoptedOrphansAreCollectedWhileTheBoothRuns) {
    TempHome home;
    const auto file = home.root() / "pids";
    adoptOrphans();
    OrphanReaper reaper;
    // The script ends only once the detached helper is out of its process group (which goes
    // with the script) and has written its id: it tells so through a named pipe.
    auto run = runProcess({.program = "/bin/sh",
                           .arguments = {"-c",
                                         "sleep 1000 & echo $! >>\"$1\"; mkfifo \"$1.ready\"; "
                                         "setsid -f sh -c 'echo $$ >>\"$1\"; echo >\"$1.ready\"; "
                                         "exec sleep 1000 >/dev/null 2>&1' sh \"$1\"; "
                                         "read done <\"$1.ready\"",
                                         "sh", file.string()}});
    ASSERT_TRUE(run) << run.error().message;
    ASSERT_EQ(run->exitStatus, 0) << run->output;
    auto pids = waitForPids(file, 2);
    ASSERT_EQ(pids.size(), 2u);
    const pid_t inGroup = pids[0];
    const pid_t detached = pids[1];
    struct EndDetached {
        pid_t pid;
        ~EndDetached() {
            if (parentOf(pid) == ::getpid()) {
                ::kill(pid, SIGKILL);
            }
        }
    } endDetached{detached};

    EXPECT_EQ(stillListed({inGroup}), std::vector<pid_t>{}) << "a zombie of the killed group";
    ASSERT_TRUE(alive(detached));
    EXPECT_EQ(parentOf(detached), ::getpid());
    ::kill(detached, SIGTERM);
    EXPECT_EQ(stillListed({detached}), std::vector<pid_t>{}) << "an ended orphan stays a zombie";
}

// Many programs run at once, each leaving a handful of ended children that come to this
// process the moment the program itself ends, and a reaper that looks all the time: every
// program's own exit status still reaches the one that ran it, and every orphan is collected.
TEST(Descendants, TheCollectingNeverTakesAnOwnChildsExitStatus) {
    adoptOrphans();
    OrphanReaper reaper(0ms);
    constexpr int threads = 6;
    constexpr int rounds = 40;
    std::vector<std::string> failures[threads];
    std::vector<pid_t> orphans[threads];
    {
        std::vector<std::jthread> runners;
        for (int t = 0; t < threads; ++t) {
            runners.emplace_back([t, &failures, &orphans] {
                for (int round = 0; round < rounds; ++round) {
                    const int code = 1 + (t * rounds + round) % 200;
                    auto run = runProcess(
                        shell("for i in 1 2 3 4 5 6; do ( exit 0 ) & echo $!; done; exit " +
                              std::to_string(code)));
                    if (!run || run->exitStatus != code) {
                        failures[t].push_back("exit " + std::to_string(code) + " read as " +
                                              (run && run->exitStatus
                                                   ? std::to_string(*run->exitStatus)
                                                   : std::string("none")));
                        continue;
                    }
                    auto pids = pidsIn(run->output);
                    orphans[t].insert(orphans[t].end(), pids.begin(), pids.end());
                }
            });
        }
    }
    std::vector<pid_t> all;
    for (int t = 0; t < threads; ++t) {
        for (const auto& failure : failures[t]) {
            ADD_FAILURE() << failure;
        }
        all.insert(all.end(), orphans[t].begin(), orphans[t].end());
    }
    EXPECT_EQ(all.size(), static_cast<std::size_t>(threads * rounds * 6));
    EXPECT_EQ(stillListed(all), std::vector<pid_t>{});
}

}  // namespace
}  // namespace y4::test
