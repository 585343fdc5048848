#include <dirent.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/descendants.h"
#include "platform/owned_children.h"

namespace y4 {

namespace {

struct ProcessEntry {
    pid_t pid = 0;
    char state = 0;
    pid_t parent = 0;
};

// Every process with its state and its parent, from /proc/PID/stat ("pid (name) state ppid
// ...": the name may hold anything, so the fields are read after its last ')').
std::vector<ProcessEntry> processTable() {
    std::vector<ProcessEntry> table;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) {
        return table;
    }
    while (const dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0') {
            continue;
        }
        std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
        std::string line;
        std::getline(stat, line);
        auto close = line.rfind(')');
        char state = 0;
        long parent = 0;
        if (close == std::string::npos ||
            std::sscanf(line.c_str() + close + 1, " %c %ld", &state, &parent) != 2) {
            continue;
        }
        table.push_back({static_cast<pid_t>(pid), state, static_cast<pid_t>(parent)});
    }
    ::closedir(proc);
    return table;
}

std::multimap<pid_t, pid_t> childrenByParent() {
    std::multimap<pid_t, pid_t> children;
    for (const ProcessEntry& entry : processTable()) {
        children.emplace(entry.parent, entry.pid);
    }
    return children;
}

std::vector<pid_t> descendants() {
    auto children = childrenByParent();
    std::vector<pid_t> found;
    std::vector<pid_t> parents{::getpid()};
    while (!parents.empty()) {
        pid_t parent = parents.back();
        parents.pop_back();
        auto [first, last] = children.equal_range(parent);
        for (auto it = first; it != last; ++it) {
            found.push_back(it->second);
            parents.push_back(it->second);
        }
    }
    return found;
}

// Collects the ended children, the adopted ones among them: a zombie is no process left.
void reapEnded() {
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
}

// Signals every descendant still there; none left: true.
bool signalAll(int signal) {
    reapEnded();
    auto left = descendants();
    for (pid_t pid : left) {
        ::kill(pid, signal);
        if (signal == SIGTERM) {
            ::kill(pid, SIGCONT);  // a stopped process acts on the request only once it runs
        }
    }
    return left.empty();
}

bool goneWithin(std::chrono::milliseconds grace) {
    const auto deadline = std::chrono::steady_clock::now() + grace;
    for (;;) {
        reapEnded();
        if (descendants().empty()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// This process's children that have ended and wait to be collected.
std::vector<int> endedChildren() {
    std::vector<int> ended;
    const pid_t self = ::getpid();
    for (const ProcessEntry& entry : processTable()) {
        if (entry.parent == self && entry.state == 'Z') {
            ended.push_back(entry.pid);
        }
    }
    return ended;
}

bool collectIfEnded(int pid) {
    return ::waitpid(pid, nullptr, WNOHANG) == pid;
}

// Collects the ended children no part of this process waits for. The system names one ended
// child without collecting it; while that is an orphan it is collected and the next one asked
// for. Only when an owned child is first (it may stay ended until its owner gets to it), the
// process table is searched for the others.
void collectEndedOrphans() {
    for (;;) {
        siginfo_t info{};
        if (::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == 0) {
            return;
        }
        const int first = info.si_pid;
        bool collected = false;
        collectUnowned(std::span(&first, 1), [&](int pid) { collected = collectIfEnded(pid); });
        if (!collected) {
            break;
        }
    }
    collectUnowned(endedChildren(), [](int pid) { collectIfEnded(pid); });
}

}  // namespace

// The look is driven by time, not by SIGCHLD: a handler would make the waits of every thread
// (the libraries' own among them) end early with EINTR where they never did, and a signalfd
// misses the signals that reach the threads libraries started before main with the signal
// open.
OrphanReaper::OrphanReaper(std::chrono::milliseconds interval)
    : thread_([interval](std::stop_token stop) {
          std::mutex mutex;
          std::condition_variable_any wake;
          std::unique_lock lock(mutex);
          while (!stop.stop_requested()) {
              collectEndedOrphans();
              wake.wait_for(lock, stop, interval, [] { return false; });
          }
      }) {}

OrphanReaper::~OrphanReaper() = default;

void adoptOrphans() {
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
}

void endDescendants(std::chrono::milliseconds grace) {
    if (signalAll(SIGTERM) || goneWithin(grace)) {
        return;
    }
    signalAll(SIGKILL);
    goneWithin(grace);
}

}  // namespace y4
