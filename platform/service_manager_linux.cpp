// systemd's notification protocol, written by hand: one datagram per message to the socket
// that NOTIFY_SOCKET names (a path, or an abstract address after "@").
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <cstring>

#include "platform/owned_handle.h"
#include "platform/service_manager.h"

namespace y4 {

namespace {

std::string taken(const char* name) {
    const char* value = std::getenv(name);
    std::string text = value ? value : "";
    ::unsetenv(name);
    return text;
}

// WATCHDOG_USEC counts only when WATCHDOG_PID, where set, names this process.
std::optional<std::chrono::microseconds> watchdogFrom(const std::string& usec,
                                                      const std::string& pid) {
    if (!pid.empty()) {
        long long owner = 0;
        auto [end, error] = std::from_chars(pid.data(), pid.data() + pid.size(), owner);
        if (error != std::errc() || end != pid.data() + pid.size() || owner != ::getpid()) {
            return std::nullopt;
        }
    }
    long long micros = 0;
    auto [end, error] = std::from_chars(usec.data(), usec.data() + usec.size(), micros);
    if (usec.empty() || error != std::errc() || end != usec.data() + usec.size() || micros <= 0) {
        return std::nullopt;
    }
    return std::chrono::microseconds(micros);
}

}  // namespace

ServiceManager ServiceManager::takeFromEnvironment() {
    ServiceManager manager;
    manager.socket_ = taken("NOTIFY_SOCKET");
    std::string usec = taken("WATCHDOG_USEC");
    std::string pid = taken("WATCHDOG_PID");
    sockaddr_un probe{};
    bool usable = !manager.socket_.empty() &&
                  (manager.socket_[0] == '/' || manager.socket_[0] == '@') &&
                  manager.socket_.size() < sizeof probe.sun_path;
    if (!usable) {
        manager.socket_.clear();
        return manager;
    }
    manager.watchdog_ = watchdogFrom(usec, pid);
    return manager;
}

void ServiceManager::send(std::string_view message) const {
    if (socket_.empty()) {
        return;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, socket_.data(), socket_.size());
    if (address.sun_path[0] == '@') {
        address.sun_path[0] = '\0';
    }
    auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + socket_.size());
    OwnedHandle fd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0) {
        return;
    }
    (void)::sendto(fd.get(), message.data(), message.size(), MSG_NOSIGNAL,
                   reinterpret_cast<const sockaddr*>(&address), length);
}

}  // namespace y4
