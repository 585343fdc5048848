#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "http/server.h"
#include "http/socket.h"

namespace y4::http {

namespace {

int pollTimeout(Deadline deadline) {
    if (!deadline) {
        return -1;
    }
    auto left =
        std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
    return left.count() <= 0 ? 0 : static_cast<int>(std::min<long long>(left.count(), 1 << 30));
}

}  // namespace

Wakeup::Wakeup() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

void Wakeup::fire() {
    std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(fd_.get(), &one, sizeof one);
}

WaitResult Socket::waitReadable(Deadline deadline, const Wakeup* wakeup) {
    for (;;) {
        pollfd fds[2] = {{fd_.get(), POLLIN, 0}, {wakeup ? wakeup->handle() : -1, POLLIN, 0}};
        int ready = ::poll(fds, wakeup ? 2 : 1, pollTimeout(deadline));
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            return WaitResult::failed;
        }
        if (ready == 0) {
            if (deadline && std::chrono::steady_clock::now() < *deadline) {
                continue;
            }
            return WaitResult::timedOut;
        }
        if (fds[0].revents != 0) {
            return WaitResult::ready;
        }
        return WaitResult::woken;
    }
}

Result<std::size_t> Socket::readSome(std::span<char> into) {
    for (;;) {
        ssize_t got = ::recv(fd_.get(), into.data(), into.size(), 0);
        if (got >= 0) {
            return static_cast<std::size_t>(got);
        }
        if (errno != EINTR) {
            return fail(std::string("read: ") + std::strerror(errno));
        }
    }
}

Result<std::optional<std::size_t>> Socket::readAvailable(std::span<char> into) {
    for (;;) {
        ssize_t got = ::recv(fd_.get(), into.data(), into.size(), MSG_DONTWAIT);
        if (got >= 0) {
            return static_cast<std::size_t>(got);
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            return std::optional<std::size_t>();
        }
        if (errno != EINTR) {
            return fail(std::string("read: ") + std::strerror(errno));
        }
    }
}

Result<> Socket::writeAll(std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t sent = ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) {
                continue;
            }
            return fail(std::string("write: ") + std::strerror(errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return {};
}

Result<> Socket::writeAll(std::span<std::string_view> parts) {
    while (!parts.empty()) {
        iovec vectors[8];
        std::size_t count = std::min<std::size_t>(parts.size(), std::size(vectors));
        for (std::size_t i = 0; i < count; ++i) {
            vectors[i] = {const_cast<char*>(parts[i].data()), parts[i].size()};
        }
        msghdr message{};
        message.msg_iov = vectors;
        message.msg_iovlen = count;
        ssize_t sent = ::sendmsg(fd_.get(), &message, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) {
                continue;
            }
            return fail(std::string("write: ") + std::strerror(errno));
        }
        auto left = static_cast<std::size_t>(sent);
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

bool Socket::peerClosed() {
    pollfd fd{fd_.get(), POLLRDHUP, 0};
    int ready = ::poll(&fd, 1, 0);
    return ready > 0 && (fd.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

void Socket::shutdownWrite() {
    ::shutdown(fd_.get(), SHUT_WR);
}

namespace {

// Errors that say the listener itself is unusable; every other accept error passes.
bool listenerBroken(int error) {
    return error == EBADF || error == EINVAL || error == ENOTSOCK || error == EOPNOTSUPP ||
           error == EFAULT;
}

// Sleeps for `pause` unless `wakeup` fires first; true when it fired.
bool wokenWithin(const Wakeup& wakeup, std::chrono::milliseconds pause) {
    pollfd fd{wakeup.handle(), POLLIN, 0};
    return ::poll(&fd, 1, static_cast<int>(pause.count())) > 0;
}

}  // namespace

std::optional<int> acceptConnection(int listener, const Wakeup& wakeup, bool& failed) {
    using std::chrono::milliseconds;
    failed = false;
    milliseconds pause{0};
    for (;;) {
        pollfd fds[2] = {{listener, POLLIN, 0}, {wakeup.handle(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            failed = true;
            return std::nullopt;
        }
        if (fds[1].revents != 0) {
            return std::nullopt;
        }
        int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
            int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            return fd;
        }
        int error = errno;
        if (listenerBroken(error)) {
            failed = true;
            return std::nullopt;
        }
        if (error == EINTR || error == EAGAIN || error == ECONNABORTED) {
            continue;  // nothing is short: the next connection may be fine
        }
        // Out of something the kernel needs: back off instead of spinning, longer each
        // time in a row, and let a shutdown end the wait.
        pause = std::clamp(pause * 2, milliseconds(5), milliseconds(1000));
        if (wokenWithin(wakeup, pause)) {
            return std::nullopt;
        }
    }
}

void stopListening(int listener) {
    // On a listening socket this ends the listening state: connection attempts are refused,
    // and those waiting in the backlog are reset instead of hanging there.
    ::shutdown(listener, SHUT_RDWR);
}

Result<Socket> connectLoopback(std::uint16_t port, Deadline deadline) {
    OwnedHandle fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.valid()) {
        return fail(std::string("socket: ") + std::strerror(errno));
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        if (errno != EINPROGRESS) {
            return fail(std::string("connect: ") + std::strerror(errno));
        }
        pollfd writable{fd.get(), POLLOUT, 0};
        int ready = 0;
        do {
            ready = ::poll(&writable, 1, pollTimeout(deadline));
        } while (ready < 0 && errno == EINTR);
        if (ready <= 0) {
            return fail("connect: no answer in time");
        }
        int error = 0;
        socklen_t length = sizeof error;
        ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length);
        if (error != 0) {
            return fail(std::string("connect: ") + std::strerror(error));
        }
    }
    int flags = ::fcntl(fd.get(), F_GETFL);
    ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    return Result<Socket>(std::in_place, fd.release());
}

Result<Listener> Listener::open(const std::string& address, std::uint16_t port) {
    OwnedHandle fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.valid()) {
        return fail(std::string("socket: ") + std::strerror(errno));
    }
    int one = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    if (::inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1) {
        return fail("ogiltig adress: " + address);
    }
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd.get(), SOMAXCONN) != 0) {
        std::string reason = std::strerror(errno);
        return fail("listen " + address + ": " + reason);
    }
    socklen_t length = sizeof addr;
    ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&addr), &length);
    return Listener(std::move(fd), ntohs(addr.sin_port));
}

}  // namespace y4::http
