/*
 * Starts the in-memory power-cut file system as a child process on a fresh temporary folder and
 * steers it through a control file at the root of the mount. The constructor returns only after
 * the child has printed "ready", so the commands and queries that follow find a mounted tree.
 * Cuts, settles and freezes are short text lines written to the control file; the counters are
 * parsed from what reading it gives. Teardown unmounts first, then ends and reaps the child, then
 * removes the folders.
 */
#include "tests/support/power_cut_mount.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace y4::test {

namespace {

constexpr const char* controlFile = ".power-cut";

bool onPath(const char* program) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        if (::access((std::filesystem::path(folder) / program).c_str(), X_OK) == 0) {
            return true;
        }
    }
    return false;
}

// Runs `fusermount3 -u [-z] MOUNTPOINT` and answers whether it succeeded.
bool unmount(const std::filesystem::path& mountPoint, bool lazy) {
    // posix_spawnp takes mutable argument strings, so these are named locals that own their
    // buffers until the call returns.
    std::string program = "fusermount3";
    std::string flag = lazy ? "-uz" : "-u";
    std::string target = mountPoint.string();
    char* argv[] = {program.data(), flag.data(), target.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) {
        return false;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

// Answers nullopt when mounting can be tried, else the reason for a skip message. The constructor
// does not repeat the checks for the device and for fusermount3.
std::optional<std::string> PowerCutMount::unavailable() {
#ifndef Y4_POWER_CUT_FS
    return "the power-cut file system was not built (libfuse3-dev missing)";
#else
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
        return "no usable /dev/fuse here: the power-cut file system cannot be mounted";
    }
    if (!onPath("fusermount3")) {
        return "no fusermount3 here (Debian's fuse3): the power-cut file system cannot be "
               "unmounted";
    }
    return std::nullopt;
#endif
}

PowerCutMount::PowerCutMount() {
#ifndef Y4_POWER_CUT_FS
    // Without the macro unavailable() always returns a text, so the dereference holds.
    throw std::runtime_error(*unavailable());
#else
    // mkdtemp replaces the six X characters in place, so `pattern` holds the real folder name
    // afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "y4-power-cut-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    base_ = pattern;
    root_ = base_ / "mount";
    std::filesystem::create_directory(root_);

    int out[2];
    // Close-on-exec keeps both pipe ends out of the child; the copy that dup2 makes on descriptor
    // 1 loses that flag and becomes its standard output. The parent must close its own write end
    // after the spawn, or a child that died early would never show as end of file below.
    if (::pipe2(out, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::string program = Y4_POWER_CUT_FS;
    std::string target = root_.string();
    char* argv[] = {program.data(), target.data(), nullptr};
    int spawned = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        // A failed spawn leaves the pid unspecified, and stop() would signal whatever number it
        // held.
        pid_ = -1;
        std::filesystem::remove_all(base_);
        throw std::runtime_error("cannot start the power-cut file system");
    }
    // "ready" comes once the kernel has mounted it; an early end of the output is a failure.
    std::string said;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The text is gathered across reads, as "ready\n" may arrive in pieces. Polling in steps of
    // 200 ms lets the 30 second limit be checked while the child is silent.
    while (said.find("ready\n") == std::string::npos && std::chrono::steady_clock::now() < until) {
        pollfd p{out[0], POLLIN, 0};
        if (::poll(&p, 1, 200) > 0) {
            char buffer[64];
            ssize_t n = ::read(out[0], buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            said.append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(out[0]);
    if (said.find("ready\n") == std::string::npos) {
        // A constructor that throws gets no destructor call, so the child and the folders are
        // cleaned up here.
        stop();
        throw std::runtime_error("the power-cut file system did not come up");
    }
#endif
}

PowerCutMount::~PowerCutMount() {
    stop();
}

// Resetting pid_ and base_ makes a second call do nothing.
void PowerCutMount::stop() {
    if (pid_ > 0) {
        // Something may still hold it (a test that failed halfway): then it is detached. The
        // file system is asked to end in any case: a mount namespace that another test made
        // meanwhile (unshare --mount, a container) holds a copy of the mount, which would keep
        // it running after the detach until that test ends.
        if (!unmount(root_, false)) {
            unmount(root_, true);
        }
        ::kill(pid_, SIGTERM);
        int status = 0;
        if (::waitpid(pid_, &status, 0) != pid_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }
    std::error_code ignored;
    if (!base_.empty()) {
        std::filesystem::remove(root_, ignored);
        std::filesystem::remove_all(base_, ignored);
        base_.clear();
    }
}

void PowerCutMount::command(const std::string& text) const {
    int fd = ::open((root_ / controlFile).c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        throw std::runtime_error("cannot open the power-cut control file");
    }
    // One write carries the whole command, because the file system parses each write by itself. A
    // command it rejects makes the write return -1, which the length check turns into an
    // exception.
    ssize_t wrote = ::write(fd, text.data(), text.size());
    ::close(fd);
    if (wrote != static_cast<ssize_t>(text.size())) {
        throw std::runtime_error("the power-cut file system refused: " + text);
    }
}

std::string PowerCutMount::status() const {
    std::ifstream file(root_ / controlFile);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

void PowerCutMount::cut() const {
    command("cut\n");
}
void PowerCutMount::settle() const {
    command("sync\n");
}
// The count starts from the operations already made: at 5, a freeze after 3 lets 6, 7 and 8
// through, and the disk stops just before 9 takes effect. Zero freezes at once.
void PowerCutMount::freezeAfter(std::uint64_t operations) const {
    command("freeze " + std::to_string(operations) + "\n");
}

void PowerCutMount::keepAfter(std::uint64_t operations) const {
    command("keep " + std::to_string(operations) + "\n");
}

std::uint64_t PowerCutMount::operations() const {
    std::string text = status();
    auto at = text.find("operations ");
    // The label is 11 characters long, and stoull stops at the line break: "operations 12\nfrozen
    // 0\n" gives 12. An unreadable control file gives 0, the same as a fresh count.
    return at == std::string::npos ? 0 : std::stoull(text.substr(at + 11));
}

bool PowerCutMount::frozen() const {
    return status().find("frozen 1") != std::string::npos;
}

}  // namespace y4::test
