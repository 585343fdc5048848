#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/owned_children.h"
#include "platform/owned_handle.h"
#include "platform/process.h"
#include "platform/spawn_linux.h"

extern char** environ;

namespace y4 {

namespace {

using SteadyClock = std::chrono::steady_clock;

std::string systemError(std::string_view what, int code) {
    return std::string(what) + ": " + std::strerror(code);
}

// The service's environment without the names `launch` sets, then the entries of `launch`.
std::vector<std::string> childEnvironment(const ProcessLaunch& launch) {
    std::vector<std::string> entries;
    for (std::string& text : currentEnvironment()) {
        std::string_view name = std::string_view(text).substr(0, text.find('='));
        bool replaced = false;
        for (const auto& [extraName, value] : launch.environment) {
            replaced = replaced || extraName == name;
        }
        if (!replaced) {
            entries.push_back(std::move(text));
        }
    }
    for (const auto& [name, value] : launch.environment) {
        entries.push_back(name + "=" + value);
    }
    return entries;
}

// Spawn settings: own process group, default signal dispositions and an empty signal mask
// (the booth ignores SIGPIPE and keeps the termination signals for its watcher thread; its
// children must inherit neither).
class SpawnSettings {
  public:
    SpawnSettings() {
        posix_spawnattr_init(&attributes_);
        posix_spawn_file_actions_init(&actions_);
    }
    ~SpawnSettings() {
        posix_spawnattr_destroy(&attributes_);
        posix_spawn_file_actions_destroy(&actions_);
    }
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;

    int prepare(int outputFd) {
        int failed = setUpChildSignals(attributes_, ChildGroup::ownGroup);
        failed = failed ? failed
                        : posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0);
        failed = failed ? failed : posix_spawn_file_actions_adddup2(&actions_, outputFd, 1);
        failed = failed ? failed : posix_spawn_file_actions_adddup2(&actions_, outputFd, 2);
        return failed;
    }

    const posix_spawnattr_t* attributes() const { return &attributes_; }
    const posix_spawn_file_actions_t* actions() const { return &actions_; }

  private:
    posix_spawnattr_t attributes_;
    posix_spawn_file_actions_t actions_;
};

// True once the process has ended; it stays unreaped, so its id (and its group's) cannot
// be taken by another process yet.
bool hasEnded(pid_t pid) {
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) < 0) {
        if (errno != EINTR) {
            return true;
        }
    }
    return info.si_pid == pid;
}

std::optional<int> reap(pid_t pid) {
    int status = 0;
    int collected = 0;
    while ((collected = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    forgetChild(pid);
    if (collected < 0) {
        return std::nullopt;
    }
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    return std::nullopt;
}

int millisecondsUntil(SteadyClock::time_point deadline) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now());
    return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 60'000));
}

// Waits for the output and the end of `pid` until `deadline`. Returns true when the process
// ended in time; its output is complete once nothing else holds the pipe.
bool collect(pid_t pid, int outputFd, SteadyClock::time_point deadline, std::string& output) {
    OwnedHandle exitFd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
    bool pipeOpen = true;
    bool ended = false;
    while (!ended || pipeOpen) {
        int wait = millisecondsUntil(deadline);
        if (wait == 0) {
            return ended;
        }
        if (exitFd.get() < 0 && !ended) {
            wait = std::min(wait, 20);  // no process descriptor: look again soon
        }
        pollfd fds[2]{};
        nfds_t count = 0;
        if (pipeOpen) {
            fds[count++] = {outputFd, POLLIN, 0};
        }
        if (!ended && exitFd.get() >= 0) {
            fds[count++] = {exitFd.get(), POLLIN, 0};
        }
        if (::poll(fds, count, wait) < 0 && errno != EINTR) {
            return ended;
        }
        if (pipeOpen) {
            pipeOpen = readAvailable(outputFd, output);
        }
        if (!ended && hasEnded(pid)) {
            ended = true;
            // What it started in its group must not outlive it, nor hold the pipe open.
            ::kill(-pid, SIGKILL);
        }
    }
    return true;
}

}  // namespace

Result<ProcessOutcome> runProcess(const ProcessLaunch& launch) {
    const auto deadline = SteadyClock::now() + launch.timeLimit;
    auto [readEnd, writeEnd] = Y4_TRY(openPipe());
    ::fcntl(readEnd.get(), F_SETFL, O_NONBLOCK);

    std::vector<std::string> argumentTexts{launch.program};
    argumentTexts.insert(argumentTexts.end(), launch.arguments.begin(), launch.arguments.end());
    std::vector<char*> argv = pointersTo(argumentTexts);
    std::vector<std::string> environmentTexts = childEnvironment(launch);
    std::vector<char*> envp = pointersTo(environmentTexts);

    SpawnSettings settings;
    if (int failed = settings.prepare(writeEnd.get()); failed != 0) {
        return fail(systemError("posix_spawn setup", failed));
    }
    pid_t pid = -1;
    {
        ChildStart start;
        int failed = posix_spawnp(&pid, launch.program.c_str(), settings.actions(),
                                  settings.attributes(), argv.data(), envp.data());
        if (failed != 0) {
            return fail(systemError("cannot start " + launch.program, failed));
        }
        start.keep(pid);
    }
    writeEnd.reset();

    ProcessOutcome outcome;
    if (!collect(pid, readEnd.get(), deadline, outcome.output)) {
        ::kill(-pid, SIGKILL);
        outcome.timedOut = true;
        reap(pid);
        readAvailable(readEnd.get(), outcome.output);
        return outcome;
    }
    outcome.exitStatus = reap(pid);
    return outcome;
}

std::vector<std::string> currentEnvironment() {
    std::vector<std::string> entries;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        entries.emplace_back(*entry);
    }
    return entries;
}

}  // namespace y4
