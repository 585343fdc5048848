// The server core: one thread per connection, reading with Beast's parser through a
// deadline-aware stream, writing answers that handlers return as values.
#include "http/server.h"

#include <algorithm>
#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/system/system_error.hpp>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "http/answers.h"
#include "http/socket.h"
#include "http/static_content.h"

namespace y4::http {

namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using Clock = std::chrono::steady_clock;

struct Server::State {
    State(Handler h, ServerOptions o) : handler(std::move(h)), options(o) {}
    Handler handler;
    ServerOptions options;
    Wakeup stopAccepting;
    Wakeup closeIdle;
    std::mutex mutex;
    std::condition_variable changed;
    int connections = 0;
    int listener = -1;  // while serving: the listening socket, which shutdown stops
    bool serving = false;
    bool shuttingDown = false;
    // Every connection thread belongs to the server: `running` holds it while it serves,
    // `ended` once its connection is over, until the accept loop or the owner joins it.
    std::uint64_t lastConnection = 0;
    std::map<std::uint64_t, std::jthread> running;
    std::vector<std::jthread> ended;

    bool isShuttingDown() {
        std::lock_guard lock(mutex);
        return shuttingDown;
    }

    // Joins the threads whose connections are over; they have at most their return left.
    void joinEnded() {
        std::vector<std::jthread> finished;
        {
            std::lock_guard lock(mutex);
            finished.swap(ended);
        }
    }
};

namespace {

constexpr std::size_t drainLimit = 256 * 1024;

// Beast's synchronous read-stream concept over a Socket, with a deadline for every read and
// an optional wake-up that ends the wait while nothing of the request has arrived yet.
class DeadlineReader {
  public:
    explicit DeadlineReader(Socket& socket) : socket_(socket) {}

    Deadline deadline;
    const Wakeup* wakeup = nullptr;
    bool timedOut = false;

    template <class MutableBuffers>
    std::size_t read_some(const MutableBuffers& buffers, boost::system::error_code& ec) {
        ec = {};
        boost::asio::mutable_buffer buffer = *boost::asio::buffer_sequence_begin(buffers);
        if (buffer.size() == 0) {
            return 0;
        }
        std::span<char> into(static_cast<char*>(buffer.data()), buffer.size());
        // Most reads find their bytes already there: try first, wait only when there are none.
        Result<std::optional<std::size_t>> available = socket_.readAvailable(into);
        Result<std::size_t> got = available ? available->value_or(0) : Result<std::size_t>(0);
        if (!available) {
            got = std::unexpected(available.error());
        } else if (!*available) {
            switch (socket_.waitReadable(deadline, wakeup)) {
                case WaitResult::ready:
                    break;
                case WaitResult::timedOut:
                    timedOut = true;
                    ec = boost::asio::error::timed_out;
                    return 0;
                case WaitResult::woken:
                    ec = boost::asio::error::operation_aborted;
                    return 0;
                case WaitResult::failed:
                    ec = boost::asio::error::broken_pipe;
                    return 0;
            }
            got = socket_.readSome(into);
        }
        if (!got) {
            ec = boost::asio::error::connection_reset;
            return 0;
        }
        if (*got == 0) {
            ec = boost::asio::error::eof;
            return 0;
        }
        wakeup = nullptr;  // the request has begun: a shutdown lets it finish
        return *got;
    }

    template <class MutableBuffers>
    std::size_t read_some(const MutableBuffers& buffers) {
        boost::system::error_code ec;
        std::size_t n = read_some(buffers, ec);
        if (ec) {
            throw boost::system::system_error(ec);
        }
        return n;
    }

  private:
    Socket& socket_;
};

// The Date header, formatted once a second.
std::string httpDate() {
    thread_local std::time_t cachedSecond = 0;
    thread_local std::string cached;
    std::time_t now = std::time(nullptr);
    if (now != cachedSecond) {
        cached = formatHttpDate(std::chrono::system_clock::from_time_t(now));
        cachedSecond = now;
    }
    return cached;
}

// A line break or NUL in a header would end the line early: whatever follows would be read
// as further headers or as the body.
bool headerSafe(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

bool headersSafe(const Headers& headers) {
    return std::ranges::all_of(headers, [](const Headers::Field& field) {
        return !field.first.empty() && headerSafe(field.first) && headerSafe(field.second);
    });
}

bool statusHasBody(int status) {
    return status >= 200 && status != 204 && status != 304;
}

class Connection final : public RequestStream {
  public:
    Connection(std::shared_ptr<Server::State> state, int fd)
        : state_(std::move(state)), socket_(fd), reader_(socket_) {
        // Beast reads as much as the buffer has room for, and an empty buffer never grows:
        // without room made here, bodies would arrive 512 bytes per system call.
        buffer_.reserve(64 * 1024);
        if (state_->options.sendStallTimeout) {
            socket_.limitSendStalls(*state_->options.sendStallTimeout);
        }
    }

    void run() {
        bool first = true;
        for (;;) {
            Clock::time_point start = Clock::now();
            if (!first && buffer_.size() == 0) {
                auto waited =
                    socket_.waitReadable(start + state_->options.idleTimeout, &state_->closeIdle);
                if (waited != WaitResult::ready) {
                    return;
                }
                start = Clock::now();
            }
            first = false;
            if (!serveOne(start)) {
                return;
            }
        }
    }

    Result<std::size_t> readBody(std::span<char> into) override {
        if (!parser_ || parser_->is_done() || into.empty()) {
            return 0;
        }
        if (bodyFailed_) {
            return fail("http: request body unreadable");
        }
        if (expectContinue_) {
            expectContinue_ = false;
            if (!socket_.writeAll("HTTP/1.1 100 Continue\r\n\r\n")) {
                bodyFailed_ = true;
                return fail("http: connection lost");
            }
        }
        auto& body = parser_->get().body();
        for (;;) {
            body.data = into.data();
            body.size = into.size();
            boost::system::error_code ec;
            bhttp::read_some(reader_, buffer_, *parser_, ec);
            if (ec == bhttp::error::need_buffer) {
                ec = {};
            }
            std::size_t got = into.size() - body.size;
            if (ec) {
                bodyFailed_ = true;
                return fail(reader_.timedOut ? "http: request read timed out"
                                             : "http: request body broken: " + ec.message());
            }
            if (got > 0 || parser_->is_done()) {
                return got;
            }
        }
    }

    bool clientGone() override { return socket_.peerClosed(); }

    void pushOut(Response& response) override {
        if (pushed_) {
            return;
        }
        pushed_ = true;
        write(response, /*close=*/true);
    }

  private:
    // Serves one request; false when the connection is to be closed.
    bool serveOne(Clock::time_point start) {
        parser_.emplace();
        parser_->header_limit(64 * 1024);
        parser_->body_limit(boost::none);
        reader_.deadline = start + state_->options.headerTimeout;
        reader_.wakeup = buffer_.size() == 0 ? &state_->closeIdle : nullptr;
        reader_.timedOut = false;
        boost::system::error_code ec;
        bhttp::read_header(reader_, buffer_, *parser_, ec);
        if (ec) {
            if (ec == bhttp::error::header_limit) {
                refuse("431 Request Header Fields Too Large");
            } else if (ec.category() ==
                           bhttp::make_error_code(bhttp::error::bad_method).category() &&
                       ec != bhttp::error::end_of_stream && ec != bhttp::error::partial_message) {
                refuse("400 Bad Request");
            }
            return false;
        }
        reader_.deadline = start + state_->options.requestTimeout;
        bodyFailed_ = false;
        pushed_ = false;

        auto& message = parser_->get();
        Headers headers;
        for (const auto& field : message) {
            headers.add(field.name_string(), std::string(field.value()));
        }
        auto expect = headers.get("Expect");
        expectContinue_ = expect && equalsIgnoringCase(*expect, "100-continue");
        std::string method(message.method_string());
        Request request(method, std::string(message.target()), std::move(headers), this);

        Response response = answer(request);
        bool keepAlive = parser_->keep_alive() && !pushed_;
        if (!pushed_) {
            if (!parser_->is_done()) {
                keepAlive = keepAlive && !expectContinue_ && drainBody();
            }
            keepAlive = keepAlive && !bodyFailed_ && !state_->isShuttingDown();
            request.applyDefaultHeaders(response);
            if (!write(response, !keepAlive, method == "HEAD")) {
                return false;
            }
        }
        if (!keepAlive) {
            closeGently();
        }
        return keepAlive;
    }

    Response answer(Request& request) {
        if (!request.targetValid()) {
            return textError(400, "400 Bad Request");
        }
        try {
            return state_->handler(request);
        } catch (const std::exception&) {
            return textError(500, "Internal Server Error");
        }
    }

    // Reads what is left of an unread body, so the connection can serve the next request.
    bool drainBody() {
        char sink[16384];
        std::size_t drained = 0;
        while (drained <= drainLimit) {
            auto got = readBody(sink);
            if (!got) {
                return false;
            }
            if (*got == 0) {
                return true;
            }
            drained += *got;
        }
        return false;
    }

    bool write(Response& response, bool close, bool headOnly = false) {
        if (!headersSafe(response.headers)) {
            Response refused = textError(500, "Internal Server Error");
            return write(refused, close, headOnly);
        }
        std::string out;
        out.reserve(512);
        out += "HTTP/1.1 ";
        out += std::to_string(response.status);
        out += ' ';
        out += bhttp::obsolete_reason(bhttp::int_to_status(static_cast<unsigned>(response.status)));
        out += "\r\n";
        for (const auto& [name, value] : response.headers) {
            out += name;
            out += ": ";
            out += value;
            out += "\r\n";
        }
        if (!response.headers.has("Date")) {
            out += "Date: " + httpDate() + "\r\n";
        }
        bool hasBody = statusHasBody(response.status);
        if (hasBody && !response.headers.has("Content-Length")) {
            out += "Content-Length: " + std::to_string(response.bodySize()) + "\r\n";
        }
        if (close) {
            out += "Connection: close\r\n";
        }
        out += "\r\n";
        if (!hasBody || headOnly) {
            return socket_.writeAll(out).has_value();
        }
        for (auto& piece : response.body) {
            if (auto* text = std::get_if<std::string>(&piece)) {
                out += *text;
            } else if (auto* bytes = std::get_if<StaticBytes>(&piece)) {
                // Carried bytes go out from where they are, in one gathered write with
                // what is pending, instead of being copied behind it.
                std::string_view parts[] = {out, bytes->bytes};
                if (!socket_.writeAll(parts)) {
                    return false;
                }
                out.clear();
            } else if (!writeFile(out, std::get<FileSlice>(piece))) {
                return false;
            }
        }
        return flush(out);
    }

    bool flush(std::string& out) {
        bool ok = out.empty() || socket_.writeAll(out).has_value();
        out.clear();
        return ok;
    }

    // Writes what is pending in `out`, then the file's slice.
    bool writeFile(std::string& out, const FileSlice& slice) {
        if (int handle = slice.file->sendableHandle(); handle >= 0) {
            switch (socket_.sendFile(out, handle, slice.offset, slice.length)) {
                case Socket::FileSend::sent:
                    out.clear();
                    return true;
                case Socket::FileSend::failed:
                    return false;
                case Socket::FileSend::unsupported:
                    break;
            }
        }
        if (!flush(out)) {
            return false;
        }
        std::string chunk(std::min<std::uint64_t>(slice.length, 256 * 1024), '\0');
        std::uint64_t offset = slice.offset;
        std::uint64_t left = slice.length;
        while (left > 0) {
            std::size_t want =
                static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk.size()));
            std::int64_t got = slice.file->readAt(offset, chunk.data(), want);
            if (got <= 0) {
                return false;  // the promised length can no longer be kept: drop the connection
            }
            if (!socket_.writeAll({chunk.data(), static_cast<std::size_t>(got)})) {
                return false;
            }
            offset += static_cast<std::uint64_t>(got);
            left -= static_cast<std::uint64_t>(got);
        }
        return true;
    }

    void refuse(std::string_view statusLine) {
        std::string out = "HTTP/1.1 ";
        out += statusLine;
        out += "\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n";
        out += statusLine.substr(4);
        (void)socket_.writeAll(out);
        closeGently();
    }

    // Closing with unread bytes makes the kernel reset the link, which can destroy an answer
    // still on its way. Stop sending, then read what the client still sends for a short while.
    void closeGently() {
        socket_.shutdownWrite();
        char sink[4096];
        Clock::time_point until = Clock::now() + std::chrono::milliseconds(500);
        while (socket_.waitReadable(until, nullptr) == WaitResult::ready) {
            auto got = socket_.readSome(sink);
            if (!got || *got == 0) {
                break;
            }
        }
    }

    std::shared_ptr<Server::State> state_;
    Socket socket_;
    DeadlineReader reader_;
    beast::flat_buffer buffer_;
    std::optional<bhttp::request_parser<bhttp::buffer_body>> parser_;
    bool expectContinue_ = false;
    bool bodyFailed_ = false;
    bool pushed_ = false;
};

}  // namespace

Server::Server(Handler handler, ServerOptions options)
    : state_(std::make_shared<State>(std::move(handler), options)) {}

Server::~Server() {
    // No connection thread may outlive its owner: stop taking new ones, close the idle ones
    // and wait for the requests in progress. (A booth whose shutdown deadline passed never
    // destroys its server.)
    beginShutdown();
    std::unique_lock lock(state_->mutex);
    state_->changed.wait(lock, [&] { return state_->connections == 0 && !state_->serving; });
    lock.unlock();
    state_->joinEnded();
}

namespace {

void serveConnection(const std::shared_ptr<Server::State>& state, int fd, std::uint64_t number) {
    {
        Connection connection(state, fd);
        connection.run();
    }
    std::lock_guard lock(state->mutex);
    // The thread hands itself over to be joined; the accept loop or the owner does that.
    auto self = state->running.find(number);
    state->ended.push_back(std::move(self->second));
    state->running.erase(self);
    --state->connections;
    state->changed.notify_all();
}

}  // namespace

Result<> Server::serve(Listener& listener) {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->shuttingDown) {
            return fail(serverClosedError);
        }
        state_->serving = true;
        state_->listener = listener.handle();
    }
    Result<> result = fail(serverClosedError);
    for (;;) {
        bool failed = false;
        auto fd = acceptConnection(listener.handle(), state_->stopAccepting, failed);
        if (!fd) {
            // A listener stopped by shutdown fails to accept too: that is the ordinary end.
            if (failed && !state_->isShuttingDown()) {
                result = fail("accept failed");
            }
            break;
        }
        state_->joinEnded();
        std::lock_guard lock(state_->mutex);
        if (state_->shuttingDown) {
            Socket closing(*fd);
            break;
        }
        // Started under the lock, so the thread is registered before it can hand itself over.
        std::uint64_t number = ++state_->lastConnection;
        try {
            state_->running.emplace(number, std::jthread(serveConnection, state_, *fd, number));
            ++state_->connections;
        } catch (const std::system_error&) {
            // No thread for this one (the system is short of them): drop the connection,
            // which its client sees as closed, and go on serving the next.
            Socket closing(*fd);
        }
    }
    std::lock_guard lock(state_->mutex);
    state_->serving = false;
    state_->listener = -1;
    state_->changed.notify_all();
    return result;
}

void Server::beginShutdown() {
    {
        std::lock_guard lock(state_->mutex);
        state_->shuttingDown = true;
        if (state_->listener >= 0) {
            stopListening(state_->listener);
        }
    }
    state_->stopAccepting.fire();
    state_->closeIdle.fire();
}

Result<> Server::shutdown(Clock::time_point deadline) {
    beginShutdown();
    std::unique_lock lock(state_->mutex);
    bool finished = state_->changed.wait_until(
        lock, deadline, [&] { return state_->connections == 0 && !state_->serving; });
    lock.unlock();
    if (!finished) {
        return fail("Tidsgränsen för avstängningen passerades innan alla förfrågningar var klara.");
    }
    state_->joinEnded();
    return {};
}

}  // namespace y4::http
