#include <dirent.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/descendants.h"

namespace y4 {

namespace {

// Each process's parent, from /proc/PID/stat ("pid (name) state ppid ...": the name may hold
// anything, so the fields are read after its last ')').
std::multimap<pid_t, pid_t> childrenByParent() {
    std::multimap<pid_t, pid_t> children;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) {
        return children;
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
        children.emplace(static_cast<pid_t>(parent), static_cast<pid_t>(pid));
    }
    ::closedir(proc);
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

}  // namespace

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
