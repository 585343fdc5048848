/*
 * Implements the socket layer on Linux with poll, eventfd and plain socket calls. Listener::open
 * makes a non-blocking listening socket, acceptOnce waits on it together with a Wakeup, and the
 * descriptor it hands out is blocking, so reads and writes on it wait in the kernel. Waits that
 * take a Wakeup poll its eventfd beside the socket, and none of them reads it, so one fire() is
 * seen by every later wait too. Calls interrupted by a signal are mostly repeated on the spot;
 * pollOnce and acceptOnce report the interruption to their caller instead.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "http/server.h"
#include "http/socket.h"

namespace y4::http {

Wakeup::Wakeup() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

void Wakeup::fire() {
    // An eventfd takes exactly eight bytes, which the kernel adds to its counter; a smaller
    // integer here would make the write fail.
    std::uint64_t one = 1;
    // The result can be ignored: the descriptor is non-blocking, and the write is turned away only
    // when the counter is full, in which case it is readable already.
    [[maybe_unused]] auto written = ::write(fd_.get(), &one, sizeof one);
}

Socket::Polled Socket::pollOnce(const Wakeup* wakeup, int timeoutMs) {
    // Without a wake-up the second entry is only a filler, since the count passed to poll is then
    // 1.
    pollfd fds[2] = {{fd_.get(), POLLIN, 0}, {wakeup ? wakeup->handle() : -1, POLLIN, 0}};
    int ready = ::poll(fds, wakeup ? 2 : 1, timeoutMs);
    if (ready < 0) {
        return errno == EINTR ? Polled::interrupted : Polled::failed;
    }
    if (ready == 0) {
        return Polled::nothing;
    }
    // Any event on the socket counts, also a hang-up or an error, which the next read then
    // reports. When both fired the socket wins, so bytes that have arrived are handled before the
    // wake-up.
    return fds[0].revents != 0 ? Polled::socket : Polled::wakeup;
}

Result<std::size_t> Socket::readSome(std::span<char> into) {
    for (;;) {
        // A result of 0 means the end of the stream, but an empty `into` gives 0 as well, so
        // callers must pass room for at least one byte.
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
        // The flag makes this one call non-blocking; the socket itself stays blocking for the
        // other methods.
        ssize_t got = ::recv(fd_.get(), into.data(), into.size(), MSG_DONTWAIT);
        if (got >= 0) {
            return static_cast<std::size_t>(got);
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // An empty optional says that nothing has arrived yet, while a contained 0 says that
            // the peer closed. The two must not be mixed up.
            return std::optional<std::size_t>();
        }
        if (errno != EINTR) {
            return fail(std::string("read: ") + std::strerror(errno));
        }
    }
}

Result<> Socket::writeAll(std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error; without it
        // SIGPIPE would end the process by default. A send that runs into the limit of
        // limitSendStalls fails with EAGAIN and ends the loop as an error too.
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

Result<std::size_t> Socket::sendSome(std::span<const std::string_view> parts) {
    iovec vectors[8];
    // At most eight parts go into one call. The caller gets the byte count back and must go on
    // from there, as the kernel may also stop in the middle of a part.
    std::size_t count = std::min<std::size_t>(parts.size(), std::size(vectors));
    for (std::size_t i = 0; i < count; ++i) {
        vectors[i] = {const_cast<char*>(parts[i].data()), parts[i].size()};
    }
    msghdr message{};
    message.msg_iov = vectors;
    message.msg_iovlen = count;
    for (;;) {
        ssize_t sent = ::sendmsg(fd_.get(), &message, MSG_NOSIGNAL);
        if (sent >= 0) {
            return static_cast<std::size_t>(sent);
        }
        if (errno != EINTR) {
            return fail(std::string("write: ") + std::strerror(errno));
        }
    }
}

bool Socket::peerClosed() {
    // POLLHUP and POLLERR are reported unasked, so only POLLRDHUP is requested. Waiting bytes are
    // neither read nor taken for a close.
    pollfd fd{fd_.get(), POLLRDHUP, 0};
    int ready = ::poll(&fd, 1, 0);
    return ready > 0 && (fd.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

Socket::FileSend Socket::sendFile(std::string_view prefix, int handle, std::uint64_t offset,
                                  std::uint64_t length) {
    struct stat info {};
    if (::fstat(handle, &info) != 0 || !S_ISREG(info.st_mode)) {
        return FileSend::unsupported;  // nothing sent yet: the caller writes it all itself
    }
    // The head is held back (MSG_MORE) to leave in one packet with the file's first bytes.
    while (!prefix.empty()) {
        ssize_t sent = ::send(fd_.get(), prefix.data(), prefix.size(), MSG_NOSIGNAL | MSG_MORE);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent <= 0) {
            return FileSend::failed;
        }
        prefix.remove_prefix(static_cast<std::size_t>(sent));
    }
    // sendfile moves `at` forward itself and leaves the file's own position alone, so the handle's
    // position plays no part here.
    off_t at = static_cast<off_t>(offset);
    while (length > 0) {
        // One call asks for at most 1 GiB: a length of 2.5 GiB takes at least three rounds, and
        // more when the kernel sends less than was asked.
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(length, 1u << 30));
        ssize_t sent = ::sendfile(fd_.get(), handle, &at, want);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent < 0 && (errno == EINVAL || errno == ENOSYS) && at == static_cast<off_t>(offset)) {
            return FileSend::unsupported;  // a file the kernel cannot send from
        }
        if (sent <= 0) {
            // A failure, a stalled client past its limit, or a file that ended early: the
            // promised length can no longer be kept.
            return FileSend::failed;
        }
        length -= static_cast<std::uint64_t>(sent);
    }
    return FileSend::sent;
}

void Socket::limitSendStalls(std::chrono::milliseconds limit) {
    timeval wait{};
    // The limit is split into whole seconds and the rest in microseconds: 1500 ms becomes 1 s and
    // 500000 us. A limit of 0 would mean no timeout at all.
    wait.tv_sec = static_cast<time_t>(limit.count() / 1000);
    wait.tv_usec = static_cast<suseconds_t>((limit.count() % 1000) * 1000);
    ::setsockopt(fd_.get(), SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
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

}  // namespace

bool wokenWithin(const Wakeup& wakeup, std::chrono::milliseconds pause) {
    pollfd fd{wakeup.handle(), POLLIN, 0};
    // Serves as a pause that can be cut short: poll returns 0 once the time is up and more than 0
    // as soon as the wake-up has fired, even if that was before the call.
    return ::poll(&fd, 1, static_cast<int>(pause.count())) > 0;
}

AcceptAttempt acceptOnce(int listener, const Wakeup& wakeup) {
    pollfd fds[2] = {{listener, POLLIN, 0}, {wakeup.handle(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
        return {errno == EINTR ? Accepted::passingError : Accepted::listenerBroken};
    }
    // The wake-up is looked at first, so a steady stream of new connections cannot delay a stop.
    if (fds[1].revents != 0) {
        return {Accepted::woken};
    }
    // A connection can vanish between poll and accept. The listener from Listener::open is
    // non-blocking, so this then returns EAGAIN instead of hanging where no wake-up reaches it.
    // The new descriptor does not inherit that mode.
    int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) {
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        return {Accepted::connection, fd};
    }
    int error = errno;
    if (listenerBroken(error)) {
        return {Accepted::listenerBroken};
    }
    if (error == EINTR || error == EAGAIN || error == ECONNABORTED) {
        return {Accepted::passingError};
    }
    // What is left, such as EMFILE when descriptors run out, would come back at once on a retry,
    // hence a result of its own.
    return {Accepted::shortage};
}

void stopListening(int listener) {
    // On a listening socket this ends the listening state: connection attempts are refused,
    // and those waiting in the backlog are reset instead of hanging there.
    ::shutdown(listener, SHUT_RDWR);
}

Result<Socket> connectLoopback(std::uint16_t port, Deadline deadline) {
    // Non-blocking for the connect only, so that the wait can be bounded by the deadline; blocking
    // mode is restored at the end.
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
            // The timeout is worked out anew in each round, so signals cannot stretch the wait
            // past the deadline.
            ready = ::poll(&writable, 1, pollTimeout(deadline));
        } while (ready < 0 && errno == EINTR);
        if (ready <= 0) {
            return fail("connect: no answer in time");
        }
        // Being writable only means that the attempt is over. Whether it succeeded is told by
        // SO_ERROR, where 0 stands for connected.
        int error = 0;
        socklen_t length = sizeof error;
        ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length);
        if (error != 0) {
            return fail(std::string("connect: ") + std::strerror(error));
        }
    }
    int flags = ::fcntl(fd.get(), F_GETFL);
    ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    // release() hands the descriptor to the Socket; otherwise `fd` would close it on return.
    return Result<Socket>(std::in_place, fd.release());
}

Result<Listener> Listener::open(const std::string& address, std::uint16_t port) {
    OwnedHandle fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.valid()) {
        return fail(std::string("socket: ") + std::strerror(errno));
    }
    // Lets the server bind its port again after a restart while old connections still linger in
    // TIME_WAIT.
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
    // With port 0 the kernel picks a free port, so the real one is read back for the Listener.
    socklen_t length = sizeof addr;
    ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&addr), &length);
    return Listener(std::move(fd), ntohs(addr.sin_port));
}

}  // namespace y4::http
