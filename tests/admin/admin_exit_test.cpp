// The order of the administrator exit: the page has its answer before the display is told to end.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "tests/support/in_process_booth.h"

namespace y4::test {
namespace {

using namespace std::chrono_literals;

// Sends `request` and reads until the header block of the answer is complete, which is the
// whole of an answer without a body, without waiting for the connection to close. Returns what
// arrived when the header block is complete, the connection closes or `limit` runs out.
std::string sendAndReadHead(std::uint16_t port, const std::string& request,
                            std::chrono::milliseconds limit) {
    return sendRaw(port, request, static_cast<int>(limit.count()), [](const std::string& answer) {
        return answer.find("\r\n\r\n") != std::string::npos;
    });
}

std::string exitCommand(const std::string& cookie) {
    std::string raw = "POST /api/admin/exit HTTP/1.1\r\nHost: 127.0.0.1:41876\r\n";
    for (const auto& [name, value] : commandHeaders(InProcessBooth::token)) {
        raw += name + ": " + value + "\r\n";
    }
    return raw + "Cookie: " + cookie + "\r\nContent-Length: 0\r\n\r\n";
}

TEST(AdminExit, ThePageHasTheWholeAnswerBeforeTheDisplayIsToldToEnd) {
    std::mutex mu;
    std::condition_variable arrived;
    std::condition_variable told;
    bool answered = false;
    std::optional<bool> answeredBeforeStop;
    // Telling the display to end waits, with a bound, for the page to hold the whole answer;
    // an answer that is only sent once the exit returns never gets there in time.
    InProcessBooth booth([&](Booth& b) {
        b.admin.stop = [&, &quit = b.quit] {
            std::unique_lock lock(mu);
            answeredBeforeStop = arrived.wait_for(lock, 5s, [&] { return answered; });
            quit.raise();
            told.notify_all();
        };
    });
    std::string cookie = booth.unlock();

    std::string head;
    std::jthread page([&] {
        std::string got = sendAndReadHead(booth.port(), exitCommand(cookie), 20s);
        std::lock_guard lock(mu);
        head = got;
        answered = got.find("\r\n\r\n") != std::string::npos;
        arrived.notify_all();
    });
    page.join();
    {
        // The page may hold its answer before the exit gets as far as telling the display.
        std::unique_lock lock(mu);
        told.wait_for(lock, 10s, [&] { return answeredBeforeStop.has_value(); });
    }

    ASSERT_TRUE(answeredBeforeStop.has_value()) << "the display was never told to end";
    EXPECT_TRUE(*answeredBeforeStop) << "the answer came only after the display was told to end";
    auto answer = parseResponse(head);
    EXPECT_EQ(answer.status, 204);
    EXPECT_EQ(answer.header("Set-Cookie"),
              "Y4Admin=; Path=/api; Max-Age=0; HttpOnly; SameSite=Strict");
    EXPECT_TRUE(booth.booth().quit.raised());
}

}  // namespace
}  // namespace y4::test
