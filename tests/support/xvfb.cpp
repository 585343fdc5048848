#include "tests/support/xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace y4::test {

Xvfb::Xvfb(Options options) {
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) {
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ready[1], 3);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // Only the abstract socket, which belongs to the network namespace: a test in a private
    // network (tests/support/private-network.sh) gets display numbers that other tests' servers
    // use too, and the socket file in /tmp/.X11-unix is shared by all of them. With that file,
    // a client whose own server has gone (or is not up yet) reached another test's server.
    std::vector<std::string> args = {"Xvfb", "-displayfd", "3", "-nolisten",   "tcp", "-nolisten",
                                     "unix", "-screen",    "0", options.screen};
    args.insert(args.end(), options.extraArguments.begin(), options.extraArguments.end());
    std::vector<char*> argv;
    for (auto& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    int spawned = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ready[1]);
    // The server writes its display number once it accepts clients.
    std::string number;
    pollfd p{ready[0], POLLIN, 0};
    char buffer[32];
    while (spawned == 0 && number.find('\n') == std::string::npos && ::poll(&p, 1, 20000) > 0) {
        ssize_t n = ::read(ready[0], buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        number.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(ready[0]);
    if (spawned != 0) {
        pid_ = -1;
    } else if (number.find('\n') != std::string::npos) {
        display_ = ":" + number.substr(0, number.find('\n'));
    }
}

Xvfb::~Xvfb() {
    stop();
}

void Xvfb::freeze() {
    if (pid_ > 0) {
        ::kill(pid_, SIGSTOP);
    }
}

void Xvfb::resume() {
    if (pid_ > 0) {
        ::kill(pid_, SIGCONT);
    }
}

void Xvfb::stop() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::kill(pid_, SIGCONT);  // a frozen server would never see the request
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
}

}  // namespace y4::test
