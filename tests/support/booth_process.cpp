/*
 * Runs the booth as a child process with its output and error streams on pipes. The constructor
 * settles the home, environment and arguments, starts the child and, unless told not to, waits for
 * the first output line, which holds the page address and token. waitForExit collects the child
 * and records exitCode_. The other methods check that before sending a signal, because a collected
 * process number may be reused.
 */
#include "tests/support/booth_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

extern char** environ;

namespace y4::test {

namespace {

// Compares the name with its "=" included, so HOME=/a is matched by HOME=/b but not by
// HOMEPAGE=/b.
bool overridden(const std::vector<std::string>& entries, const std::string& entry) {
    std::string name = entry.substr(0, entry.find('=') + 1);
    for (const auto& e : entries) {
        if (e.rfind(name, 0) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

BoothProcess::BoothProcess(Options options) {
    if (options.home == nullptr) {
        ownHome_.emplace();
    }
    // A home passed in the options is only borrowed and must outlive this object. Otherwise the
    // object owns one.
    home_ = options.home != nullptr ? options.home : &*ownHome_;
    if (options.beforeStart) {
        options.beforeStart(*home_);
    }
    // The first entry for a name wins: the caller's, then the home's, then the default for
    // Y4_DISPLAY, and last what the test process inherited.
    std::vector<std::string> env = options.environment;
    for (const auto& entry : home_->environment()) {
        if (!overridden(env, entry)) {
            env.push_back(entry);
        }
    }
    if (!overridden(env, "Y4_DISPLAY=")) {
        env.push_back("Y4_DISPLAY=none");
    }
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry(*e);
        // The inherited DISPLAY is left out, but one given by the caller or the home has already
        // been added.
        if (!overridden(env, entry) && entry.rfind("DISPLAY=", 0) != 0) {
            env.push_back(entry);
        }
    }
    // These pointers lead into the strings of `env`, so they are gathered only once it has stopped
    // growing. The same goes for `argv` and `args`.
    std::vector<char*> envp;
    for (auto& entry : env) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);

    // The Windows booth runs as an argument of Wine's loader, in the home's prefix.
    const auto& wine = wineBooth();
    std::string executable = wine ? "/usr/bin/wine" : Y4_BOOTH_EXECUTABLE;
    std::vector<std::string> args = {executable};
    if (wine) {
        args.push_back(wine->executable.string());
    }
    args.insert(args.end(), options.arguments.begin(), options.arguments.end());
    std::vector<char*> argv;
    for (auto& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    int out[2];
    int err[2];
    // O_CLOEXEC closes the original pipe ends in the child. The copies made as descriptors 1 and 2
    // don't inherit the flag and stay open.
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    int spawned =
        posix_spawn(&pid_, executable.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    // The write ends are closed here first. Otherwise this process would hold them open itself and
    // never see the end of the child's output.
    stdoutFd_ = out[0];
    stderrFd_ = err[0];
    if (spawned != 0) {
        throw std::runtime_error("cannot start the booth");
    }
    if (!options.waitForAddress) {
        return;
    }
    std::string line;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(wine ? 90 : 30);
    // Polling in steps of 100 ms keeps the deadline in force while the child is silent. If it ends
    // or time runs out first, the address is whatever had arrived, possibly nothing.
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < until) {
        pollfd p{stdoutFd_, POLLIN, 0};
        if (::poll(&p, 1, 100) > 0) {
            char buffer[256];
            ssize_t n = ::read(stdoutFd_, buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            line.append(buffer, static_cast<std::size_t>(n));
        }
    }
    pageAddress_ = line.substr(0, line.find('\n'));
    // The token is what follows the "#": "page#abc" gives "abc". Without a "#" it stays empty.
    auto hash = pageAddress_.find('#');
    if (hash != std::string::npos) {
        token_ = pageAddress_.substr(hash + 1);
    }
}

BoothProcess::~BoothProcess() {
    if (!exitCode_ && pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    ::close(stdoutFd_);
    ::close(stderrFd_);
}

// Asks at least once, even with a zero timeout. The code is remembered because a child can be
// collected only once.
std::optional<int> BoothProcess::waitForExit(std::chrono::milliseconds timeout) {
    if (exitCode_) {
        return exitCode_;
    }
    auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            // Follows the shell's convention for signals: a child ended by SIGKILL (9) gives 137.
            exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return exitCode_;
        }
        if (std::chrono::steady_clock::now() >= until) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void BoothProcess::interrupt() {
    if (!exitCode_) {
        ::kill(pid_, SIGINT);
    }
}

// Returns the exit code, or -1 when the child outlasted the timeout and had to be killed.
int BoothProcess::terminate(std::chrono::milliseconds timeout, int signalNumber) {
    // Wine turns SIGINT into the console's Ctrl+C, the Windows booth's request to end; it
    // has no counterpart of SIGTERM.
    if (wineBooth()) {
        signalNumber = SIGINT;
    }
    if (!exitCode_) {
        ::kill(pid_, signalNumber);
    }
    auto code = waitForExit(timeout);
    if (!code) {
        ::kill(pid_, SIGKILL);
        // The code is not used. The call collects the killed child and sets exitCode_, so the
        // destructor sends no further signal.
        code = waitForExit(std::chrono::seconds(5));
        return -1;
    }
    return *code;
}

// Returns everything read so far, not just the news. While the child counts as running it takes
// only what is ready. After waitForExit has collected it, each poll allows 100 ms for late output.
std::string BoothProcess::errorOutput() {
    char buffer[4096];
    for (;;) {
        pollfd p{stderrFd_, POLLIN, 0};
        if (::poll(&p, 1, exitCode_ ? 100 : 0) <= 0) {
            break;
        }
        ssize_t n = ::read(stderrFd_, buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        stderr_.append(buffer, static_cast<std::size_t>(n));
    }
    return stderr_;
}

}  // namespace y4::test

namespace y4::test {

// Searches the accumulated text, so a match is found even if it was written earlier or arrived in
// pieces.
bool BoothProcess::waitForErrorOutput(const std::string& text, std::chrono::milliseconds timeout) {
    auto until = std::chrono::steady_clock::now() + timeout;
    while (errorOutput().find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() >= until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace y4::test
