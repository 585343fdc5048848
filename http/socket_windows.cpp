// Winsock: sockets are waited for with WSAPoll; the wake-up is a loopback datagram socket
// that stays readable once a datagram was sent to it (nobody reads it).
#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <mutex>

#include "http/server.h"
#include "http/socket.h"
#include "platform/windows_text.h"

namespace y4::http {

namespace {

void startWinsock() {
    static std::once_flag once;
    std::call_once(once, [] {
        WSADATA data{};
        ::WSAStartup(MAKEWORD(2, 2), &data);
    });
}

SOCKET socketOf(int handle) {
    return reinterpret_cast<SOCKET>(intToHandle(handle));
}

int handleOf(SOCKET socket) {
    return socket == INVALID_SOCKET ? -1 : handleToInt(reinterpret_cast<HANDLE>(socket));
}

std::string socketFailure(std::string_view what) {
    return windowsFailureText(what, static_cast<DWORD>(::WSAGetLastError()));
}

// A socket that no child process inherits.
SOCKET newSocket(int type, int protocol) {
    return ::WSASocketW(AF_INET, type, protocol, nullptr, 0,
                        WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
}

int pollTimeout(Deadline deadline) {
    if (!deadline) {
        return -1;
    }
    auto left =
        std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
    return left.count() <= 0 ? 0 : static_cast<int>(std::min<long long>(left.count(), 1 << 30));
}

}  // namespace

Wakeup::Wakeup() {
    startWinsock();
    SOCKET socket = newSocket(SOCK_DGRAM, IPPROTO_UDP);
    sockaddr_in self{};
    self.sin_family = AF_INET;
    self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof self;
    if (socket == INVALID_SOCKET ||
        ::bind(socket, reinterpret_cast<sockaddr*>(&self), sizeof self) != 0 ||
        ::getsockname(socket, reinterpret_cast<sockaddr*>(&self), &length) != 0 ||
        ::connect(socket, reinterpret_cast<sockaddr*>(&self), sizeof self) != 0) {
        if (socket != INVALID_SOCKET) {
            ::closesocket(socket);
        }
        return;
    }
    fd_ = OwnedHandle(handleOf(socket));
}

void Wakeup::fire() {
    char one = 1;
    ::send(socketOf(fd_.get()), &one, 1, 0);
}

WaitResult Socket::waitReadable(Deadline deadline, const Wakeup* wakeup) {
    for (;;) {
        WSAPOLLFD fds[2] = {{socketOf(fd_.get()), POLLRDNORM, 0},
                            {wakeup ? socketOf(wakeup->handle()) : INVALID_SOCKET, POLLRDNORM, 0}};
        int ready = ::WSAPoll(fds, wakeup ? 2 : 1, pollTimeout(deadline));
        if (ready < 0) {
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
    int wanted = static_cast<int>(std::min<std::size_t>(into.size(), 1 << 30));
    int got = ::recv(socketOf(fd_.get()), into.data(), wanted, 0);
    if (got == SOCKET_ERROR) {
        return fail(socketFailure("read"));
    }
    return static_cast<std::size_t>(got);
}

Result<std::optional<std::size_t>> Socket::readAvailable(std::span<char> into) {
    WSAPOLLFD fd{socketOf(fd_.get()), POLLRDNORM, 0};
    int ready = ::WSAPoll(&fd, 1, 0);
    if (ready < 0) {
        return fail(socketFailure("read"));
    }
    if (ready == 0) {
        return std::optional<std::size_t>();
    }
    return readSome(into);
}

Result<> Socket::writeAll(std::string_view bytes) {
    while (!bytes.empty()) {
        int chunk = static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 30));
        int sent = ::send(socketOf(fd_.get()), bytes.data(), chunk, 0);
        if (sent == SOCKET_ERROR) {
            return fail(socketFailure("write"));
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return {};
}

Result<> Socket::writeAll(std::span<std::string_view> parts) {
    while (!parts.empty()) {
        WSABUF buffers[8];
        std::size_t count = std::min<std::size_t>(parts.size(), std::size(buffers));
        for (std::size_t i = 0; i < count; ++i) {
            buffers[i] = {static_cast<ULONG>(std::min<std::size_t>(parts[i].size(), 1 << 30)),
                          const_cast<char*>(parts[i].data())};
        }
        DWORD sent = 0;
        if (::WSASend(socketOf(fd_.get()), buffers, static_cast<DWORD>(count), &sent, 0, nullptr,
                      nullptr) != 0) {
            return fail(socketFailure("write"));
        }
        std::size_t left = sent;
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
    WSAPOLLFD fd{socketOf(fd_.get()), POLLRDNORM, 0};
    if (::WSAPoll(&fd, 1, 0) <= 0) {
        return false;
    }
    if ((fd.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
        return true;
    }
    // Readable: either bytes wait (a pipelined request) or the peer sent its end.
    char byte = 0;
    int got = ::recv(socketOf(fd_.get()), &byte, 1, MSG_PEEK);
    return got == 0 || (got == SOCKET_ERROR && ::WSAGetLastError() != WSAEWOULDBLOCK);
}

void Socket::shutdownWrite() {
    ::shutdown(socketOf(fd_.get()), SD_SEND);
}

namespace {

// Errors that say the listener itself is unusable; every other accept error passes.
bool listenerBroken(int error) {
    return error == WSAENOTSOCK || error == WSAEINVAL || error == WSAEOPNOTSUPP ||
           error == WSAEFAULT || error == WSANOTINITIALISED;
}

// Sleeps for `pause` unless `wakeup` fires first; true when it fired.
bool wokenWithin(const Wakeup& wakeup, std::chrono::milliseconds pause) {
    WSAPOLLFD fd{socketOf(wakeup.handle()), POLLRDNORM, 0};
    return ::WSAPoll(&fd, 1, static_cast<int>(pause.count())) > 0;
}

}  // namespace

std::optional<int> acceptConnection(int listener, const Wakeup& wakeup, bool& failed) {
    using std::chrono::milliseconds;
    failed = false;
    milliseconds pause{0};
    for (;;) {
        WSAPOLLFD fds[2] = {{socketOf(listener), POLLRDNORM, 0},
                            {socketOf(wakeup.handle()), POLLRDNORM, 0}};
        if (::WSAPoll(fds, 2, -1) < 0) {
            failed = true;
            return std::nullopt;
        }
        if (fds[1].revents != 0) {
            return std::nullopt;
        }
        if ((fds[0].revents & POLLNVAL) != 0) {
            failed = true;
            return std::nullopt;
        }
        SOCKET accepted = ::accept(socketOf(listener), nullptr, nullptr);
        if (accepted != INVALID_SOCKET) {
            // Accepted sockets are blocking, whatever the listener is.
            u_long blocking = 0;
            ::ioctlsocket(accepted, FIONBIO, &blocking);
            ::SetHandleInformation(reinterpret_cast<HANDLE>(accepted), HANDLE_FLAG_INHERIT, 0);
            BOOL one = TRUE;
            ::setsockopt(accepted, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one),
                         sizeof one);
            return handleOf(accepted);
        }
        int error = ::WSAGetLastError();
        if (listenerBroken(error)) {
            failed = true;
            return std::nullopt;
        }
        if (error == WSAEWOULDBLOCK || error == WSAECONNRESET || error == WSAEINTR) {
            continue;  // nothing is short: the next connection may be fine
        }
        // Out of something the system needs: back off instead of spinning, longer each
        // time in a row, and let a shutdown end the wait.
        pause = std::clamp(pause * 2, milliseconds(5), milliseconds(1000));
        if (wokenWithin(wakeup, pause)) {
            return std::nullopt;
        }
    }
}

void stopListening(int /*listener*/) {
    // Winsock cannot end the listening state of a socket that stays open: the server stops
    // accepting through its wake-up, and connections that still arrive are reset when the
    // listener is closed.
}

Result<Socket> connectLoopback(std::uint16_t port, Deadline deadline) {
    startWinsock();
    SOCKET socket = newSocket(SOCK_STREAM, IPPROTO_TCP);
    if (socket == INVALID_SOCKET) {
        return fail(socketFailure("socket"));
    }
    OwnedHandle fd(handleOf(socket));
    u_long nonBlocking = 1;
    ::ioctlsocket(socket, FIONBIO, &nonBlocking);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(socket, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        if (::WSAGetLastError() != WSAEWOULDBLOCK) {
            return fail(socketFailure("connect"));
        }
        WSAPOLLFD writable{socket, POLLWRNORM, 0};
        if (::WSAPoll(&writable, 1, pollTimeout(deadline)) <= 0 ||
            (writable.revents & (POLLERR | POLLHUP)) != 0) {
            return fail("connect: no answer in time");
        }
    }
    u_long blocking = 0;
    ::ioctlsocket(socket, FIONBIO, &blocking);
    return Result<Socket>(std::in_place, fd.release());
}

Result<Listener> Listener::open(const std::string& address, std::uint16_t port) {
    startWinsock();
    SOCKET socket = newSocket(SOCK_STREAM, IPPROTO_TCP);
    if (socket == INVALID_SOCKET) {
        return fail(socketFailure("socket"));
    }
    OwnedHandle fd(handleOf(socket));
    // No other program may bind the same address and port while the booth holds it.
    BOOL one = TRUE;
    ::setsockopt(socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&one),
                 sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    if (::inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1) {
        return fail("ogiltig adress: " + address);
    }
    if (::bind(socket, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(socket, SOMAXCONN) != 0) {
        return fail(socketFailure("listen " + address));
    }
    u_long nonBlocking = 1;
    ::ioctlsocket(socket, FIONBIO, &nonBlocking);
    int length = sizeof addr;
    ::getsockname(socket, reinterpret_cast<sockaddr*>(&addr), &length);
    return Listener(std::move(fd), ntohs(addr.sin_port));
}

}  // namespace y4::http
