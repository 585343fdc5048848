#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/descendants.h"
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
    std::ifstream stat("/proc/" + std::to_string(pids[0]) + "/stat");
    std::string line;
    std::getline(stat, line);
    long parent = 0;
    std::sscanf(line.c_str() + line.rfind(')') + 1, " %*c %ld", &parent);
    EXPECT_EQ(parent, ::getpid());

    endDescendants(500ms);
    for (pid_t pid : pids) {
        EXPECT_FALSE(alive(pid)) << pid;
    }
    // Reaped too: nothing is left for this process to wait for.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    (void)child;
}

}  // namespace
}  // namespace y4::test
