/*
 * Runs a server on a loopback port and watches it from the client's side, with one-shot requests
 * or with a raw connection where exact bytes, pauses or closing matter. Handlers run on other
 * threads than the test, so promises, shared futures and atomics carry signals between the two and
 * can hold a request open. Whatever a handler captures by reference is declared before its server
 * and so outlives it. The short timeouts and pauses are chosen far apart, so that only the one
 * under test can explain the result.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <future>
#include <latch>
#include <thread>
#include <vector>

#include "http/answers.h"
#include "tests/support/http_client.h"
#include "tests/support/test_server.h"

namespace y4::http {
namespace {

using namespace std::chrono_literals;
using test::ClientRequest;
using test::TestServer;

Response textAnswer(std::string text) {
    Response response;
    response.write(text);
    return response;
}

// A raw client connection, for what the test client's one-shot requests cannot show.
class RawConnection {
  public:
    // A failed connection is reported but does not end the test here, because the fatal ASSERT
    // macros cannot be used in a constructor.
    explicit RawConnection(std::uint16_t port) : fd_(test::connectLoopback(port)) {
        EXPECT_GE(fd_, 0) << "connecting to the test server";
    }
    ~RawConnection() { ::close(fd_); }
    // Expects one call to take all the bytes, which suits the short requests used here.
    // MSG_NOSIGNAL makes writing to a closed connection return an error; otherwise SIGPIPE could
    // end the whole test process.
    void send(const std::string& bytes) {
        EXPECT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
    }
    // Reads until `marker` arrived, the server closed, or the time is up.
    std::string readUntil(const std::string& marker, std::chrono::milliseconds limit) {
        auto until = std::chrono::steady_clock::now() + limit;
        // What has already arrived is searched before waiting. The text is not cleared between
        // calls, so a later call also returns, and may match, earlier answers.
        while (received_.find(marker) == std::string::npos && readOnce(until)) {
        }
        return received_;
    }
    // True when the server closed the connection within `limit`.
    bool closedWithin(std::chrono::milliseconds limit) {
        auto until = std::chrono::steady_clock::now() + limit;
        // Bytes still on their way come before the end of the stream, so they have to be read off
        // before the closing shows.
        while (readOnce(until)) {
        }
        return closed_;
    }
    void closeWriting() { ::shutdown(fd_, SHUT_WR); }

  private:
    // Returns true only when bytes were added. False means the time is up, polling failed or the
    // connection ended, and only the last sets closed_. The time left is worked out from a fixed
    // moment, so a trickle of small pieces cannot stretch the limit.
    bool readOnce(std::chrono::steady_clock::time_point until) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        pollfd p{fd_, POLLIN, 0};
        // The check for zero or less comes first because poll waits without limit on a negative
        // timeout.
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            return false;
        }
        char buffer[4096];
        ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        // Zero is an orderly close and a negative result an error such as a reset; both count as
        // closed.
        if (n <= 0) {
            closed_ = true;
            return false;
        }
        received_.append(buffer, static_cast<std::size_t>(n));
        return true;
    }
    int fd_;
    std::string received_;
    bool closed_ = false;
};

TEST(Server, ABlockedHandlerDelaysNoOtherRequest) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> slowStarted = false;
    TestServer server([&](Request& request) {
        if (request.path() == "/slow") {
            slowStarted = true;
            released.wait();
            return textAnswer("slow");
        }
        return textAnswer("fast");
    });
    auto slow = std::async(std::launch::async,
                           [&] { return test::send(server.port(), {.target = "/slow"}); });
    // The fast requests prove something only once the slow one is inside its handler; sent
    // earlier, they might simply be served first.
    while (!slowStarted) {
        std::this_thread::sleep_for(1ms);
    }
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(test::send(server.port(), {.target = "/fast"}).body, "fast");
    }
    // The slow answer must still be outstanding here, which shows that the fast ones came while
    // its handler was blocked.
    EXPECT_EQ(slow.wait_for(0ms), std::future_status::timeout);
    release.set_value();
    EXPECT_EQ(slow.get().body, "slow");
}

// Both requests leave in a single send. The counter is part of the answers, so /a1 and /b2 also
// show that they were served in the order sent.
TEST(Server, KeepsAConnectionAliveForPipelinedRequests) {
    std::atomic<int> served = 0;
    TestServer server(
        [&](Request& request) { return textAnswer(request.path() + std::to_string(++served)); });
    RawConnection connection(server.port());
    connection.send("GET /a HTTP/1.1\r\nHost: x\r\n\r\nGET /b HTTP/1.1\r\nHost: x\r\n\r\n");
    std::string both = connection.readUntil("/b2", 5s);
    EXPECT_NE(both.find("/a1"), std::string::npos);
    EXPECT_NE(both.find("/b2"), std::string::npos);
}

TEST(Server, ClosesAConnectionWhoseHeadersDoNotArriveInTime) {
    TestServer server([](Request&) { return textAnswer("never"); },
                      {.headerTimeout = 200ms, .requestTimeout = 5s, .idleTimeout = 5s});
    RawConnection connection(server.port());
    // The blank line that ends the headers is missing. Only the 200 ms header timeout can close
    // the connection within the 3 s allowed, as the other two are 5 s.
    connection.send("GET / HTTP/1.1\r\nHost: 127.0.0.1");
    EXPECT_TRUE(connection.closedWithin(3s));
}

TEST(Server, ABodyThatOutlastsTheRequestTimeOutFailsToRead) {
    std::promise<std::string> outcome;
    TestServer server(
        [&](Request& request) {
            auto body = request.readAll(1024);
            outcome.set_value(body ? "read " + *body : body.error().message);
            return textError(408, "slow body");
        },
        {.headerTimeout = 5s, .requestTimeout = 300ms, .idleTimeout = 5s});
    RawConnection connection(server.port());
    // Ten bytes are announced and three sent, so the read waits for seven that do not come until
    // the 300 ms run out. The connection must still carry the handler's 408 afterwards.
    connection.send("POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\nabc");
    auto future = outcome.get_future();
    // Checked with ASSERT because get() would wait without a limit if the handler had not
    // reported.
    ASSERT_EQ(future.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(future.get(), "http: request read timed out");
    EXPECT_NE(connection.readUntil("slow body", 5s).find("408"), std::string::npos);
}

TEST(Server, ABodyMayTakeLongerThanTheHeaderTimeOut) {
    std::promise<std::string> outcome;
    TestServer server(
        [&](Request& request) {
            auto body = request.readAll(1024);
            outcome.set_value(body ? "read " + *body : body.error().message);
            return textAnswer("done");
        },
        {.headerTimeout = 200ms, .requestTimeout = 5s, .idleTimeout = 5s});
    RawConnection connection(server.port());
    connection.send("POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\n");
    // The headers are complete before this pause, so its 500 ms may exceed the 200 ms header
    // timeout. They count against the 5 s request timeout instead.
    std::this_thread::sleep_for(500ms);
    connection.send("abc");
    auto future = outcome.get_future();
    ASSERT_EQ(future.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(future.get(), "read abc");
}

TEST(Server, ClosesAnIdleKeepAliveConnectionAfterTheIdleTimeOut) {
    TestServer server([](Request&) { return textAnswer("ok"); },
                      {.headerTimeout = 5s, .requestTimeout = 5s, .idleTimeout = 200ms});
    RawConnection connection(server.port());
    connection.send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    // The marker is in lower case, so the "OK" of the status line does not end the read before the
    // body arrives.
    EXPECT_NE(connection.readUntil("ok", 5s).find("200 OK"), std::string::npos);
    EXPECT_TRUE(connection.closedWithin(3s));
}

// Eight bytes are allowed: "12345678" passes and a ninth byte gives 413. With chunked transfer the
// limit applies to the decoded content, not to the framing: the first chunked body takes 20 bytes
// on the wire but carries only the five of "abcde", so it passes.
TEST(Server, ReadsBodiesThroughTheLimit) {
    TestServer server([](Request& request) {
        auto body = request.readAll(8);
        return body ? textAnswer("got " + *body) : textError(413, body.error().message);
    });
    auto post = [&](std::string body,
                    std::vector<std::pair<std::string, std::string>> headers = {}) {
        return test::send(server.port(), {.method = "POST", .headers = headers, .body = body});
    };
    EXPECT_EQ(post("12345678").body, "got 12345678");
    auto tooLong = post("123456789");
    EXPECT_EQ(tooLong.status, 413);
    EXPECT_EQ(tooLong.body, std::string(bodyTooLarge) + "\n");
    auto chunked = post("3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n", {{"Transfer-Encoding", "chunked"}});
    EXPECT_EQ(chunked.body, "got abcde");
    auto chunkedTooLong = post("9\r\n123456789\r\n0\r\n\r\n", {{"Transfer-Encoding", "chunked"}});
    EXPECT_EQ(chunkedTooLong.status, 413);
}

TEST(Server, HandsOverEveryByteWithinTheLimitBeforeRefusingTheRest) {
    // A reader that reads ahead in large pieces still gets every byte up to the limit first.
    TestServer server([](Request& request) {
        // The buffer holds 64 bytes, far more than the limit of 8. A read that asks for too much
        // must first return the bytes still allowed; the error follows on a later call. For
        // "1234567890" the handler therefore has "12345678" in seen when it fails.
        request.setBodyLimit(8);
        std::string seen;
        char piece[64];
        for (;;) {
            auto got = request.readBody(piece);
            if (!got) {
                return textError(413, "after " + seen + ": " + got.error().message);
            }
            if (*got == 0) {
                return textAnswer("whole " + seen);
            }
            seen.append(piece, *got);
        }
    });
    auto post = [&](std::string body) {
        return test::send(server.port(), {.method = "POST", .body = body});
    };
    EXPECT_EQ(post("12345678").body, "whole 12345678");
    auto tooLong = post("1234567890");
    EXPECT_EQ(tooLong.status, 413);
    EXPECT_EQ(tooLong.body, "after 12345678: " + std::string(bodyTooLarge) + "\n");
}

TEST(Server, AnswersAnExpectationOfContinueWhenTheBodyIsRead) {
    TestServer server(
        [](Request& request) { return textAnswer("got " + request.readAll(100).value_or("?")); });
    RawConnection connection(server.port());
    // The client holds its body back until the interim 100 answer arrives, while the handler is
    // already waiting to read it. If the server did not send that answer, both sides would wait
    // for each other.
    connection.send(
        "POST / HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\n");
    EXPECT_NE(connection.readUntil("100 Continue", 5s).find("HTTP/1.1 100 Continue"),
              std::string::npos);
    connection.send("hi");
    EXPECT_NE(connection.readUntil("got hi", 5s).find("got hi"), std::string::npos);
}

// The handler would answer "never", so a 400 shows that the server refused the request line by
// itself.
TEST(Server, RefusesAMalformedRequest) {
    TestServer server([](Request&) { return textAnswer("never"); });
    std::string answer = test::sendRaw(server.port(), "GARBAGE\r\n\r\n");
    EXPECT_EQ(test::parseResponse(answer).status, 400);
}

TEST(Server, NeverWritesALineBreakInsideAHeader) {
    struct Case {
        const char* name;
        std::string value;
        bool asDefault;  // set through the request's default headers instead of the answer
    };
    // A carriage return or a line feed alone is tried as well as the pair. One case hides the
    // break in the header's name, and the last tries to end the headers early and start a body of
    // its own through the default headers.
    const Case cases[] = {
        {"Location", "/a\r\nSet-Cookie: Y4Admin=x", false},
        {"Location", "/a\nSet-Cookie: Y4Admin=x", false},
        {"Location", "/a\rSet-Cookie: Y4Admin=x", false},
        {"Set-Cookie: Y4Admin=x\r\nX-Name", "v", false},
        {"X-Default", "v\r\n\r\n<html>", true},
    };
    for (const Case& c : cases) {
        TestServer server([&](Request& request) {
            Response response = textAnswer("body");
            (c.asDefault ? request.defaultResponseHeaders() : response.headers)
                .set(c.name, c.value);
            return response;
        });
        std::string raw =
            test::sendRaw(server.port(), "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        test::ClientResponse answer = test::parseResponse(raw);
        // The whole answer is replaced by a plain 500, the handler's body included; the bad header
        // is not repaired or left out on its own.
        EXPECT_EQ(answer.status, 500) << c.value;
        EXPECT_EQ(raw.find("Y4Admin"), std::string::npos) << raw;
        EXPECT_EQ(raw.find("<html>"), std::string::npos) << raw;
        EXPECT_EQ(answer.body, "Internal Server Error\n");
    }
    // A pushed answer is written while the handler is still running, so it gets a check of its own
    // besides returned answers.
    TestServer pushing([](Request& request) {
        Response done = noContent();
        done.headers.set("Location", "/\r\nSet-Cookie: Y4Admin=x");
        request.pushOut(done);
        return textAnswer("ignored");
    });
    std::string pushed = test::sendRaw(pushing.port(), "GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(test::parseResponse(pushed).status, 500);
    EXPECT_EQ(pushed.find("Y4Admin"), std::string::npos) << pushed;
}

TEST(Server, HeadAnswersCarryTheLengthButNoBody) {
    TestServer server([](Request&) { return textAnswer("twelve bytes"); });
    std::string answer =
        test::sendRaw(server.port(), "HEAD / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    // A HEAD answer announces the 12 bytes of "twelve bytes" as a GET would, but must end at the
    // blank line after the headers.
    EXPECT_NE(answer.find("Content-Length: 12\r\n"), std::string::npos);
    EXPECT_TRUE(answer.ends_with("\r\n\r\n"));
}

TEST(Server, AHandlerLearnsThatItsClientWentAway) {
    std::promise<bool> noticed;
    TestServer server([&](Request& request) {
        // The limit lets the handler end by itself if the departure goes unnoticed, so the test
        // fails and does not hang.
        auto until = std::chrono::steady_clock::now() + 10s;
        while (!request.clientGone() && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(10ms);
        }
        noticed.set_value(request.clientGone());
        return textAnswer("late");
    });
    {
        RawConnection connection(server.port());
        connection.send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
        // Gives the server time to pass the request to its handler before the end of this block
        // closes the socket.
        std::this_thread::sleep_for(50ms);
    }
    auto future = noticed.get_future();
    ASSERT_EQ(future.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(future.get());
}

TEST(Server, APushedAnswerArrivesBeforeTheHandlerEnds) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    TestServer server([&](Request& request) {
        Response done = noContent();
        request.pushOut(done);
        released.wait();  // the handler goes on with other work
        return textAnswer("ignored");
    });
    RawConnection connection(server.port());
    connection.send("POST /exit HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n");
    // A 204 has no body, so the blank line after the headers completes it. The handler is released
    // only after this read, so what arrived was sent while it was still waiting.
    std::string answer = connection.readUntil("\r\n\r\n", 5s);
    EXPECT_NE(answer.find("HTTP/1.1 204 No Content"), std::string::npos);
    release.set_value();
    // HTTP/1.1 keeps connections open by default, and the client did not ask for closing. After a
    // pushed answer the server closes once the handler has returned.
    EXPECT_TRUE(connection.closedWithin(5s));
}

TEST(Server, ShutdownLetsARunningRequestFinish) {
    std::atomic<bool> started = false;
    TestServer server([&](Request& request) {
        if (request.path() == "/quick") {
            return textAnswer("quick");
        }
        started = true;
        std::this_thread::sleep_for(400ms);
        return textAnswer("finished");
    });
    RawConnection idle(server.port());  // an idle keep-alive connection holds nothing up
    idle.send("GET /quick HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_NE(idle.readUntil("quick", 5s).find("quick"), std::string::npos);

    auto running = std::async(std::launch::async, [&] { return test::send(server.port(), {}); });
    // Shutdown has to begin while this request is in its handler, or the test would not show that
    // it waits.
    while (!started) {
        std::this_thread::sleep_for(1ms);
    }
    // The handler needs 400 ms and the deadline is 5 s, so success means that the wait ended
    // because the request was done.
    EXPECT_TRUE(server.shutdown(5s).has_value());
    EXPECT_EQ(running.get().body, "finished");
    // Serving ends with an error even after an orderly shutdown; this message is what marks the
    // end as intended.
    EXPECT_EQ(server.serveResult().error().message, serverClosed);
    EXPECT_TRUE(idle.closedWithin(1s));
}

// A handler that holds its request until the test lets it go.
struct RequestHold {
    // The order of these members matters: released is initialised from release, which therefore
    // has to exist first. A shared future lets several requests wait for the same release.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> started = false;

    Handler handler(std::string answer) {
        // The handler keeps a pointer to this object, so the hold must outlive the server that
        // uses it.
        return [this, answer](Request&) {
            started = true;
            released.wait();
            return textAnswer(answer);
        };
    }
    void waitUntilStarted() const {
        while (!started) {
            std::this_thread::sleep_for(1ms);
        }
    }
};

TEST(Server, ShutdownFailsWhenItsDeadlinePassesFirst) {
    RequestHold hold;
    TestServer server(hold.handler("late"));
    auto running = std::async(std::launch::async, [&] { return test::send(server.port(), {}); });
    hold.waitUntilStarted();
    // The request is still held, so the 100 ms run out and shutdown reports failure. That ends
    // only the wait: once released, the request still gets its answer.
    auto result = server.shutdown(100ms);
    EXPECT_FALSE(result.has_value());
    hold.release.set_value();
    EXPECT_EQ(running.get().body, "late");
}

// Tries to connect until the server refuses; false when it still accepted at `until`.
bool refusedBefore(std::uint16_t port, std::chrono::steady_clock::time_point until) {
    while (std::chrono::steady_clock::now() < until) {
        int fd = test::connectLoopback(port);
        // Only an outright refusal counts; other failures are tried again. errno is read right
        // after the call, before anything else can change it.
        if (fd < 0 && errno == ECONNREFUSED) {
            return true;
        }
        // A connection that was still accepted is closed at once, so that these attempts do not
        // pile up on the server while it shuts down.
        if (fd >= 0) {
            ::close(fd);
        }
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

TEST(Server, RefusesNewConnectionsAsSoonAsShutdownBegins) {
    RequestHold hold;
    TestServer server(hold.handler("finished"));
    auto running = std::async(std::launch::async, [&] { return test::send(server.port(), {}); });
    hold.waitUntilStarted();
    // Runs on a thread of its own because shutdown blocks for as long as the request is held.
    auto stopping = std::async(std::launch::async, [&] { return server.shutdown(10s); });
    // The running request holds the shutdown up; meanwhile nobody new gets in.
    bool refused = refusedBefore(server.port(), std::chrono::steady_clock::now() + 3s);
    // Released only after the refusal was measured. Later, a refusal would show no more than that
    // the shutdown had finished.
    hold.release.set_value();
    EXPECT_TRUE(refused);
    EXPECT_TRUE(stopping.get().has_value());
    EXPECT_EQ(running.get().body, "finished");
    EXPECT_EQ(server.serveResult().error().message, serverClosed);
}

// Clients that connect all at once, with a shutdown beginning among them: every answer that
// arrives is the one for its own request, nothing is refused before the shutdown began, and
// the shutdown ends with every connection.
TEST(Server, SimultaneousClientsGetTheirOwnAnswersAcrossAShutdown) {
    TestServer server([](Request& request) {
        auto body = request.readAll(1024);
        return textAnswer(request.path() + ":" + body.value_or("unreadable"));
    });
    std::atomic<bool> shutdownBegan = false;
    std::atomic<int> answered = 0;
    std::vector<std::jthread> clients;
    // Six clients send 40 requests each, 240 in all. The shutdown begins after 60 answers, so it
    // falls in the middle of the traffic. Path and body are different for each request, which
    // exposes an answer that went to the wrong client.
    for (int c = 0; c < 6; ++c) {
        clients.emplace_back([&, c] {
            for (int i = 0; i < 40; ++i) {
                std::string body = std::to_string(c) + "-" + std::to_string(i);
                std::string target = "/client-" + std::to_string(c);
                // Read before sending, so that only requests started before the shutdown count
                // towards the 60.
                bool late = shutdownBegan;
                auto answer = test::send(server.port(),
                                         {.method = "POST", .target = target, .body = body}, 10000);
                // Status 0 means that no answer came. That is acceptable only once the shutdown
                // has begun, so the flag is read again here and not taken from late.
                if (answer.status == 0) {
                    EXPECT_TRUE(shutdownBegan) << "refused before the shutdown: " << body;
                    continue;
                }
                EXPECT_EQ(answer.status, 200) << body;
                EXPECT_EQ(answer.body, target + ":" + body);
                if (!late) {
                    ++answered;
                }
            }
        });
    }
    auto until = std::chrono::steady_clock::now() + 30s;
    while (answered < 60 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(1ms);
    }
    // Set before the call, not after it: a client turned away by the shutdown must already find
    // the flag true.
    shutdownBegan = true;
    EXPECT_TRUE(server.shutdown(10s).has_value());
    // Destroying the jthreads joins them, so the count no longer changes when it is compared
    // below.
    clients.clear();
    EXPECT_GE(answered, 60);
    EXPECT_EQ(server.serveResult().error().message, serverClosed);
}

TEST(Server, KeepsServingWhenAConnectionGetsNoThread) {
    TestServer server([](Request&) { return textAnswer("served"); });
    ASSERT_EQ(test::send(server.port(), {}).body, "served");  // the server is up and idle

    // A stack larger than any address space: every new thread fails to start meanwhile.
    pthread_attr_t usual;
    // Keeps the present defaults so that they can be put back below.
    ASSERT_EQ(pthread_getattr_default_np(&usual), 0);
    pthread_attr_t impossible;
    pthread_attr_init(&impossible);
    ASSERT_EQ(pthread_attr_setstacksize(&impossible, std::size_t(1) << 60), 0);
    // This default applies to the whole process, so it stays in force for a single request and is
    // restored before the results are checked.
    ASSERT_EQ(pthread_setattr_default_np(&impossible), 0);
    test::ClientResponse dropped = test::send(server.port(), {}, 5000);
    ASSERT_EQ(pthread_setattr_default_np(&usual), 0);
    pthread_attr_destroy(&impossible);
    pthread_attr_destroy(&usual);

    EXPECT_EQ(dropped.status, 0);  // closed without an answer
    // With threads available again the same server answers, so the failed start did not end its
    // accept loop.
    EXPECT_EQ(test::send(server.port(), {}).body, "served");
    // The dropped connection is not counted as still running.
    EXPECT_TRUE(server.shutdown(1s).has_value());
}

TEST(Listener, ASecondListenerOnTheSamePortFails) {
    // Port 0 lets the system choose a free port. The second attempt asks for that very number
    // while the first listener is still open.
    auto first = Listener::open("127.0.0.1", 0);
    ASSERT_TRUE(first.has_value());
    auto second = Listener::open("127.0.0.1", first->port());
    EXPECT_FALSE(second.has_value());
}

}  // namespace
}  // namespace y4::http
