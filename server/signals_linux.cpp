#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "server/signals.h"
#include "server/termination_request.h"

namespace y4 {

namespace {

sigset_t terminationSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

// Requests reach the watcher through a pipe: libraries (the browser engine among them) start
// threads of their own before main runs, with the signals unblocked, so a request may arrive
// on any of those threads. The handler only writes one byte.
int requestPipe[2] = {-1, -1};

void forwardRequest(int) {
    int saved = errno;
    char byte = 1;
    (void)!::write(requestPipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

TerminationSignalWatcher::TerminationSignalWatcher() {
    prepareTerminationRequests();
    if (::pipe2(requestPipe, O_CLOEXEC) != 0) {
        std::abort();
    }
    struct sigaction action {};
    action.sa_handler = forwardRequest;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // Threads started from here on keep the signals blocked; the watcher takes them.
    sigset_t set = terminationSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    thread_ = std::jthread([set](std::stop_token stop) {
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        // The wait wakes now and then, so a stop request is seen without a request of its own.
        pollfd request{.fd = requestPipe[0], .events = POLLIN, .revents = 0};
        while (!stop.stop_requested()) {
            if (::poll(&request, 1, 200) <= 0) {
                continue;
            }
            char byte = 0;
            ssize_t got = ::read(requestPipe[0], &byte, 1);
            if (got == 1) {
                onTerminationRequest();
            } else if (got < 0 && errno != EINTR) {
                return;
            }
        }
    });
}

void ignoreBrokenPipes() {
    ::signal(SIGPIPE, SIG_IGN);
}

}  // namespace y4
