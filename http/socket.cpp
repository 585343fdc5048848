// The parts of the sockets that do not depend on the system; each system's file holds its
// calls (socket_linux.cpp, socket_windows.cpp).
#include <algorithm>

#include "http/socket.h"

namespace y4::http {

int pollTimeout(Deadline deadline) {
    if (!deadline) {
        return -1;
    }
    auto left =
        std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
    return left.count() <= 0 ? 0 : static_cast<int>(std::min<long long>(left.count(), 1 << 30));
}

WaitResult Socket::waitReadable(Deadline deadline, const Wakeup* wakeup) {
    for (;;) {
        switch (pollOnce(wakeup, pollTimeout(deadline))) {
            case Polled::socket:
                return WaitResult::ready;
            case Polled::wakeup:
                return WaitResult::woken;
            case Polled::failed:
                return WaitResult::failed;
            case Polled::interrupted:
                continue;
            case Polled::nothing:
                // A poll may end a little before its time is up.
                if (deadline && std::chrono::steady_clock::now() < *deadline) {
                    continue;
                }
                return WaitResult::timedOut;
        }
    }
}

Result<> Socket::writeAll(std::span<std::string_view> parts) {
    while (!parts.empty()) {
        auto left = Y4_TRY(sendSome(parts));
        while (!parts.empty() && left >= parts.front().size()) {
            left -= parts.front().size();
            parts = parts.subspan(1);
        }
        if (!parts.empty()) {
            parts.front().remove_prefix(left);
        }
    }
    return {};
}

std::optional<int> acceptConnection(int listener, const Wakeup& wakeup, bool& failed) {
    using std::chrono::milliseconds;
    failed = false;
    milliseconds pause{0};
    for (;;) {
        AcceptAttempt attempt = acceptOnce(listener, wakeup);
        switch (attempt.outcome) {
            case Accepted::connection:
                return attempt.connection;
            case Accepted::woken:
                return std::nullopt;
            case Accepted::listenerBroken:
                failed = true;
                return std::nullopt;
            case Accepted::passingError:
                continue;  // nothing is short: the next connection may be fine
            case Accepted::shortage:
                break;
        }
        // Out of something the system needs: back off instead of spinning, longer each
        // time in a row, and let a shutdown end the wait.
        pause = std::clamp(pause * 2, milliseconds(5), milliseconds(1000));
        if (wokenWithin(wakeup, pause)) {
            return std::nullopt;
        }
    }
}

}  // namespace y4::http
