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
    // The flag is shared by the whole process. Each function here that creates a socket calls this
    // first, because Winsock calls fail until WSAStartup has run.
    static std::once_flag once;
    std::call_once(once, [] {
        WSADATA data{};
        ::WSAStartup(MAKEWORD(2, 2), &data);
    });
}

// The shared classes keep descriptors as int, so sockets pass through this and handleOf on their
// way to and from Winsock.
SOCKET socketOf(int handle) {
    return reinterpret_cast<SOCKET>(intToHandle(handle));
}

int handleOf(SOCKET socket) {
    // INVALID_SOCKET becomes -1, the value that stands for no descriptor on the other system as
    // well.
    return socket == INVALID_SOCKET ? -1 : handleToInt(reinterpret_cast<HANDLE>(socket));
}

// Reads the calling thread's last Winsock error, so it must run before another Winsock call can
// replace that error.
std::string socketFailure(std::string_view what) {
    return windowsFailureText(what, static_cast<DWORD>(::WSAGetLastError()));
}

// A socket that no child process inherits.
SOCKET newSocket(int type, int protocol) {
    return ::WSASocketW(AF_INET, type, protocol, nullptr, 0,
                        WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
}

}  // namespace

Wakeup::Wakeup() {
    startWinsock();
    SOCKET socket = newSocket(SOCK_DGRAM, IPPROTO_UDP);
    // The port is left at 0, so the system picks a free one. getsockname then writes it into
    // `self`, and connecting to that address makes the socket its own peer: fire() can send
    // without naming a target, and datagrams from other addresses are not delivered.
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
    // The content of the byte does not matter. What counts is that the datagram stays queued,
    // which keeps the socket readable for each later poll.
    char one = 1;
    ::send(socketOf(fd_.get()), &one, 1, 0);
}

Socket::Polled Socket::pollOnce(const Wakeup* wakeup, int timeoutMs) {
    WSAPOLLFD fds[2] = {{socketOf(fd_.get()), POLLRDNORM, 0},
                        {wakeup ? socketOf(wakeup->handle()) : INVALID_SOCKET, POLLRDNORM, 0}};
    // As on Linux the second entry is skipped by the count when there is no wake-up. No result
    // here maps to `interrupted`, as WSAPoll is not broken off by signals.
    int ready = ::WSAPoll(fds, wakeup ? 2 : 1, timeoutMs);
    if (ready < 0) {
        return Polled::failed;
    }
    if (ready == 0) {
        return Polled::nothing;
    }
    // Hang-ups and errors on the socket count as socket events and surface in the next read. The
    // socket goes before the wake-up when both have something to report.
    return fds[0].revents != 0 ? Polled::socket : Polled::wakeup;
}

Result<std::size_t> Socket::readSome(std::span<char> into) {
    // recv takes its length as an int, so a larger buffer is offered only up to 1 GiB; a plain
    // cast of 3 GiB would turn negative.
    int wanted = static_cast<int>(std::min<std::size_t>(into.size(), 1 << 30));
    int got = ::recv(socketOf(fd_.get()), into.data(), wanted, 0);
    if (got == SOCKET_ERROR) {
        return fail(socketFailure("read"));
    }
    return static_cast<std::size_t>(got);
}

Result<std::optional<std::size_t>> Socket::readAvailable(std::span<char> into) {
    WSAPOLLFD fd{socketOf(fd_.get()), POLLRDNORM, 0};
    // Winsock has no MSG_DONTWAIT, so a poll with timeout 0 asks first whether a read would wait.
    // This holds only while no other thread reads from the same socket in between.
    int ready = ::WSAPoll(&fd, 1, 0);
    if (ready < 0) {
        return fail(socketFailure("read"));
    }
    if (ready == 0) {
        return std::optional<std::size_t>();
    }
    // A closed or broken connection also makes the poll report something, so readSome then returns
    // 0 or the error without blocking.
    return readSome(into);
}

Result<> Socket::writeAll(std::string_view bytes) {
    while (!bytes.empty()) {
        // The int length of send is kept in range as in readSome; the loop sends the rest: 2.5 GiB
        // go out in at least three calls.
        int chunk = static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 30));
        int sent = ::send(socketOf(fd_.get()), bytes.data(), chunk, 0);
        if (sent == SOCKET_ERROR) {
            return fail(socketFailure("write"));
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return {};
}

Result<std::size_t> Socket::sendSome(std::span<const std::string_view> parts) {
    WSABUF buffers[8];
    // Parts beyond the eighth are left for a later call; the caller continues from the byte count
    // returned.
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
    return static_cast<std::size_t>(sent);
}

bool Socket::peerClosed() {
    WSAPOLLFD fd{socketOf(fd_.get()), POLLRDNORM, 0};
    // Nothing to report within a timeout of 0 means the connection is quiet but open. A failed
    // poll is also answered with false.
    if (::WSAPoll(&fd, 1, 0) <= 0) {
        return false;
    }
    if ((fd.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
        return true;
    }
    // Readable: either bytes wait (a pipelined request) or the peer sent its end.
    char byte = 0;
    // MSG_PEEK leaves the byte in the queue, so a waiting request is not damaged by the check. A
    // result of 1 means data and an open connection, 0 means the peer's end of stream.
    int got = ::recv(socketOf(fd_.get()), &byte, 1, MSG_PEEK);
    return got == 0 || (got == SOCKET_ERROR && ::WSAGetLastError() != WSAEWOULDBLOCK);
}

Socket::FileSend Socket::sendFile(std::string_view, int, std::uint64_t, std::uint64_t) {
    // The server reads the file and writes the bytes itself here.
    return FileSend::unsupported;
}

void Socket::limitSendStalls(std::chrono::milliseconds limit) {
    // Winsock takes this timeout as a DWORD of milliseconds, not as a timeval: 1500 ms is passed
    // as 1500. A value of 0 would mean no limit.
    DWORD wait = static_cast<DWORD>(limit.count());
    ::setsockopt(socketOf(fd_.get()), SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&wait),
                 sizeof wait);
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

}  // namespace

bool wokenWithin(const Wakeup& wakeup, std::chrono::milliseconds pause) {
    WSAPOLLFD fd{socketOf(wakeup.handle()), POLLRDNORM, 0};
    // Only polls and leaves the datagram in place, so a wake-up seen here is seen again by the
    // next acceptOnce.
    return ::WSAPoll(&fd, 1, static_cast<int>(pause.count())) > 0;
}

AcceptAttempt acceptOnce(int listener, const Wakeup& wakeup) {
    WSAPOLLFD fds[2] = {{socketOf(listener), POLLRDNORM, 0},
                        {socketOf(wakeup.handle()), POLLRDNORM, 0}};
    if (::WSAPoll(fds, 2, -1) < 0) {
        return {Accepted::listenerBroken};
    }
    // Checked before the listener, so that a stop takes effect even while connections keep
    // arriving.
    if (fds[1].revents != 0) {
        return {Accepted::woken};
    }
    // POLLNVAL says that the listener is no open socket, and retrying cannot mend that.
    if ((fds[0].revents & POLLNVAL) != 0) {
        return {Accepted::listenerBroken};
    }
    // The listener from Listener::open is non-blocking, so a connection that vanished after the
    // poll gives WSAEWOULDBLOCK here instead of a wait that no wake-up could end.
    SOCKET accepted = ::accept(socketOf(listener), nullptr, nullptr);
    if (accepted != INVALID_SOCKET) {
        // Accepted sockets are blocking, whatever the listener is.
        u_long blocking = 0;
        ::ioctlsocket(accepted, FIONBIO, &blocking);
        ::SetHandleInformation(reinterpret_cast<HANDLE>(accepted), HANDLE_FLAG_INHERIT, 0);
        // Turns off Nagle's algorithm, so small pieces of an answer are not held back until
        // earlier ones are acknowledged.
        BOOL one = TRUE;
        ::setsockopt(accepted, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one),
                     sizeof one);
        return {Accepted::connection, handleOf(accepted)};
    }
    int error = ::WSAGetLastError();
    if (listenerBroken(error)) {
        return {Accepted::listenerBroken};
    }
    // These concern a single attempt, such as a client that reset its connection while still
    // queued, so the next attempt can follow at once.
    if (error == WSAEWOULDBLOCK || error == WSAECONNRESET || error == WSAEINTR) {
        return {Accepted::passingError};
    }
    // Everything else, for instance WSAEMFILE or WSAENOBUFS, is taken as a lack of resources.
    return {Accepted::shortage};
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
    // From here on `fd` owns the socket and closes it on each early return; `socket` is only a
    // second name for the calls below.
    OwnedHandle fd(handleOf(socket));
    u_long nonBlocking = 1;
    ::ioctlsocket(socket, FIONBIO, &nonBlocking);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(socket, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        // On a non-blocking socket WSAEWOULDBLOCK means that the connect is under way; any other
        // error is final.
        if (::WSAGetLastError() != WSAEWOULDBLOCK) {
            return fail(socketFailure("connect"));
        }
        WSAPOLLFD writable{socket, POLLWRNORM, 0};
        // A failed attempt also ends the poll, with POLLERR or POLLHUP set, so a positive count
        // alone does not prove a connection.
        if (::WSAPoll(&writable, 1, pollTimeout(deadline)) <= 0 ||
            (writable.revents & (POLLERR | POLLHUP)) != 0) {
            return fail("connect: no answer in time");
        }
    }
    u_long blocking = 0;
    ::ioctlsocket(socket, FIONBIO, &blocking);
    // The Socket takes over the descriptor; without release() it would be closed when `fd` goes
    // out of scope.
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
    // acceptOnce relies on this mode so that its accept cannot block.
    u_long nonBlocking = 1;
    ::ioctlsocket(socket, FIONBIO, &nonBlocking);
    // Fills in the port that was really bound, which differs from the argument when that was 0.
    int length = sizeof addr;
    ::getsockname(socket, reinterpret_cast<sockaddr*>(&addr), &length);
    return Listener(std::move(fd), ntohs(addr.sin_port));
}

}  // namespace y4::http
