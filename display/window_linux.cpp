// The window child: reads the page address from standard input and shows the booth page in a
// full-screen GTK window with a WebKit web view, until the parent closes its input.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string_view>
#include <thread>

#include "display/booth_display.h"
#include "display/booth_window_linux.h"
#include "display/page_address.h"
#include "display/window_keys.h"
#include "display/window_paint.h"
#include "display/window_paint_linux.h"
#include "display/window_supervisor.h"
#include "platform/folders.h"
#include "platform/owned_handle.h"

namespace y4 {

namespace {

using std::chrono::milliseconds;

constexpr milliseconds forcedExitAfter{3000};

// Reads standard input up to and including the first line feed.
std::optional<std::string> readStartLine() {
    std::string line;
    char c = 0;
    for (;;) {
        ssize_t got = ::read(STDIN_FILENO, &c, 1);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return std::nullopt;
        }
        if (c == '\n') {
            return line;
        }
        line.push_back(c);
    }
}

// Reads and drops standard input until it ends, then raises the stop signal; a window that has
// not closed 3 s later is cut short, and the process ends with status 0.
class InputWatcher {
  public:
    explicit InputWatcher(QuitSignal& stop) : stop_(stop) {
        // Without the pipe nothing wakes the watcher early: it waits for the input to end.
        if (auto pipe = openPipe()) {
            wake_ = std::move(*pipe);
        }
        thread_ = std::jthread([this] { run(); });
    }
    ~InputWatcher() {
        windowEnded();
        thread_.join();
    }
    InputWatcher(const InputWatcher&) = delete;
    InputWatcher& operator=(const InputWatcher&) = delete;

    // Called by the window's end and by the destructor; a second call finds the watcher woken.
    void windowEnded() {
        windowGone_.raise();
        if (wake_.write.valid()) {
            char byte = 0;
            (void)!::write(wake_.write.get(), &byte, 1);
        }
    }

  private:
    void run() {
        if (!waitForEndOfInput()) {
            return;  // the window ended first
        }
        stop_.raise();
        if (!windowGone_.waitFor(forcedExitAfter)) {
            std::fflush(nullptr);
            std::_Exit(0);
        }
    }

    // True when the input ended, false when woken because the window ended.
    bool waitForEndOfInput() {
        char buffer[4096];
        for (;;) {
            pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {wake_.read.get(), POLLIN, 0}};
            if (::poll(fds, wake_.read.valid() ? 2 : 1, -1) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return true;
            }
            if (fds[1].revents != 0) {
                return false;
            }
            if (fds[0].revents != 0) {
                ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
                if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) {
                    return true;
                }
            }
        }
    }

    QuitSignal& stop_;
    PipeEnds wake_;
    QuitSignal windowGone_;
    std::jthread thread_;
};

// Standard output carries the ready line alone: what the libraries and the browser's helper
// processes print goes to standard error instead.
int keepStandardOutputForTheReadyLine() {
    int readyOutput = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (readyOutput < 0) {
        return STDOUT_FILENO;
    }
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
    return readyOutput;
}

Result<> runWindowChild() {
    const auto settings = WindowSettings::fromEnvironment();
    int readyOutput = keepStandardOutputForTheReadyLine();
    auto line = readStartLine();
    if (!line) {
        return fail("Fotofönstrets startadress saknas.");
    }
    auto address = Y4_TRY(checkedPageAddress(*line));
    QuitSignal stop;
    InputWatcher watcher(stop);
    Result<> result = displayBoothWindow(address, stop, readyOutput, settings);
    watcher.windowEnded();
    return result;
}

}  // namespace

std::pair<bool, Result<>> runEmbeddedChildMode(int argc, char** argv) {
    if (argc != 2 || std::string_view(argv[1]) != embeddedWindowArgument) {
        return {false, {}};
    }
    return {true, runWindowChild()};
}

}  // namespace y4
