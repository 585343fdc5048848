/*
 * Prepares the argument lists and attributes for spawning children, and drains the pipes they
 * write to. The attribute calls return their error number directly, while reading goes by errno.
 */
#include "platform/spawn_linux.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace y4 {

// The pointers lead into the strings' own buffers, so `texts` must outlive them and stay
// unchanged.
std::vector<char*> pointersTo(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (auto& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

int setUpChildSignals(posix_spawnattr_t& attributes, ChildGroup group) {
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    const short apart =
        group == ChildGroup::ownSession ? POSIX_SPAWN_SETSID : POSIX_SPAWN_SETPGROUP;
    int failed = posix_spawnattr_setflags(
        &attributes, static_cast<short>(apart | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));
    if (!failed && group == ChildGroup::ownGroup) {
        // Group 0 makes the child's process id its group id. A new session already brings a group
        // of its own.
        failed = posix_spawnattr_setpgroup(&attributes, 0);
    }
    failed = failed ? failed : posix_spawnattr_setsigmask(&attributes, &none);
    failed = failed ? failed : posix_spawnattr_setsigdefault(&attributes, &all);
    return failed;
}

bool readAvailable(int fd, std::string& into, std::size_t limit) {
    char buffer[8192];
    while (limit > 0) {
        // With a limit of 10000, a full first read takes 8192 bytes and leaves 1808 for the next.
        ssize_t got = ::read(fd, buffer, std::min(limit, sizeof buffer));
        if (got > 0) {
            into.append(buffer, static_cast<std::size_t>(got));
            limit -= static_cast<std::size_t>(got);
            continue;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // Zero bytes mean the end of the pipe and give false; a pipe that is merely empty for now
        // gives true.
        return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
    return true;
}

}  // namespace y4
