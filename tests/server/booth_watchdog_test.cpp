#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "http/probe.h"
#include "http/response.h"
#include "platform/owned_handle.h"
#include "platform/service_manager.h"
#include "server/booth_watchdog.h"
#include "tests/support/temp_home.h"
#include "tests/support/test_server.h"

namespace y4::test {
namespace {

using namespace std::chrono_literals;

// A stand-in for systemd's end of the notification protocol: a datagram socket whose address
// the booth takes from NOTIFY_SOCKET.
class NotificationSocket {
  public:
    NotificationSocket() : path_(folder_.root() / "notify") {
        fd_ = OwnedHandle(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::string text = path_.string();
        // The address was zeroed and one byte is held back, so the path stays terminated; a path
        // too long for the field would be cut short.
        text.copy(address.sun_path, sizeof address.sun_path - 1);
        if (::bind(fd_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ADD_FAILURE() << "cannot bind " << text;
        }
        // This limit is what ends a blocking receive when no message comes, so a silent watchdog
        // fails a test instead of hanging it.
        timeval limit{30, 0};
        ::setsockopt(fd_.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    }
    std::string address() const { return path_.string(); }

    // The next message, waiting for it (at most 30 s); empty when none came.
    std::string next() { return receive(0); }
    // A message already there, without waiting; empty when there is none.
    std::string queued() { return receive(MSG_DONTWAIT); }

  private:
    // One call takes one datagram, so messages never run together. A timeout, an empty queue and
    // an empty message all come back as an empty string.
    std::string receive(int flags) {
        char buffer[512];
        auto got = ::recv(fd_.get(), buffer, sizeof buffer, flags);
        return got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : std::string();
    }

    // The order of these members matters: the path is built from the folder, and destruction in
    // reverse closes the socket before the folder object goes.
    TempHome folder_;
    std::filesystem::path path_;
    OwnedHandle fd_;
};

// Changes the environment of the whole test process. WATCHDOG_PID is removed because an inherited
// value naming another process would switch the watchdog interval off.
ServiceManager managerAt(const std::string& socket, const char* watchdogUsec) {
    ::setenv("NOTIFY_SOCKET", socket.c_str(), 1);
    if (watchdogUsec) {
        ::setenv("WATCHDOG_USEC", watchdogUsec, 1);
    } else {
        ::unsetenv("WATCHDOG_USEC");
    }
    ::unsetenv("WATCHDOG_PID");
    return ServiceManager::takeFromEnvironment();
}

// What the watchdog is shown of the booth, and how often it looked.
struct StandInBooth {
    // The fields are atomic because the test thread changes and reads them while the watchdog
    // calls the two functions below.
    std::atomic<bool> serving{true};
    std::atomic<bool> displayRuns{true};
    std::atomic<std::uint64_t> beats{0};
    std::atomic<int> looks{0};

    // Both functions keep a pointer to this object, so it must outlive the watchdog; the tests
    // declare it first for that reason.
    BoothLiveness liveness() {
        return {[this](std::chrono::milliseconds) { return serving.load(); },
                [this] {
                    // Looks are counted here and not in the serving check, so waiting for looks
                    // relies on the beat being read even while the booth does not serve.
                    ++looks;
                    // A running display shows a new number at each look, while a stalled one
                    // repeats the last: after 7 come 8 and 9, or 7 and 7.
                    return displayRuns ? ++beats : beats.load();
                }};
    }
    // Waits until the watchdog has looked `rounds` more times (at most 30 s).
    bool lookedAgain(int rounds) {
        // The target is relative to the looks so far: with 5 done and 3 asked for, it waits for 8.
        // The first one counted may belong to a round that had already begun.
        int until = looks + rounds;
        for (auto end = std::chrono::steady_clock::now() + 30s; looks < until;) {
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            std::this_thread::yield();
        }
        return true;
    }
};

TEST(ServiceManager, TakesItsAddressesOutOfTheEnvironment) {
    NotificationSocket socket;
    auto watched = managerAt(socket.address(), "3000000");
    EXPECT_TRUE(watched.present());
    EXPECT_EQ(watched.watchdogInterval(), std::chrono::microseconds(3000000));
    EXPECT_EQ(std::getenv("NOTIFY_SOCKET"), nullptr);
    EXPECT_EQ(std::getenv("WATCHDOG_USEC"), nullptr);
    // The line break must become a space, because in the notification protocol a new line starts
    // another assignment.
    watched.status("Fel\nrad två");
    EXPECT_EQ(socket.next(), "STATUS=Fel rad två");

    struct Case {
        const char* name;
        // In these three fields a null pointer stands for a variable that is not set.
        const char* socket;
        const char* usec;
        const char* pid;
        bool present;
        bool watchdog;
    };
    // The table keeps only a pointer to this text, so the string has to live as long as the cases.
    const std::string own = std::to_string(::getpid());
    // The abstract address counts as a manager although no socket here is bound to it: presence
    // follows from the form of the address. An interval with a unit, "3s", is dropped without
    // making the manager absent.
    const std::vector<Case> cases = {
        {"no manager", nullptr, "3000000", nullptr, false, false},
        {"a relative address", "notify", nullptr, nullptr, false, false},
        {"an abstract address", "@y4-none", nullptr, nullptr, true, false},
        {"a watchdog for another process", "@y4-none", "3000000", "1", true, false},
        {"a watchdog for this process", "@y4-none", "3000000", own.c_str(), true, true},
        {"an unreadable interval", "@y4-none", "3s", nullptr, true, false},
    };
    // Each round sets or removes all three variables, so nothing carries over from the case
    // before.
    for (const Case& c : cases) {
        c.socket ? ::setenv("NOTIFY_SOCKET", c.socket, 1) : ::unsetenv("NOTIFY_SOCKET");
        c.usec ? ::setenv("WATCHDOG_USEC", c.usec, 1) : ::unsetenv("WATCHDOG_USEC");
        c.pid ? ::setenv("WATCHDOG_PID", c.pid, 1) : ::unsetenv("WATCHDOG_PID");
        auto manager = ServiceManager::takeFromEnvironment();
        EXPECT_EQ(manager.present(), c.present) << c.name;
        EXPECT_EQ(manager.watchdogInterval().has_value(), c.watchdog) << c.name;
        EXPECT_EQ(std::getenv("WATCHDOG_PID"), nullptr) << c.name;
    }
}

TEST(BoothWatchdog, ReadyOnceTheBoothServesAndShowsThenAliveWhileBothHold) {
    NotificationSocket socket;
    auto manager = managerAt(socket.address(), "300000");  // rounds of 100 ms
    StandInBooth booth;
    booth.serving = false;
    BoothWatchdog watchdog(manager, booth.liveness());
    // Not serving: however often it looks, it says nothing.
    ASSERT_TRUE(booth.lookedAgain(3));
    EXPECT_EQ(socket.queued(), "");

    booth.serving = true;
    // The order is part of the test: readiness must be the first message, ahead of any sign of
    // life.
    EXPECT_EQ(socket.next(), "READY=1");
    EXPECT_EQ(socket.next(), "WATCHDOG=1");
    EXPECT_EQ(socket.next(), "WATCHDOG=1");

    // A display whose supervision stands still falls silent, and so does a service that stops
    // answering.
    for (auto stall : {&booth.displayRuns, &booth.serving}) {
        *stall = false;
        // A round under way when the stall began may still send its message. After two more looks
        // that round is over, and the loop below throws away what it left in the queue.
        ASSERT_TRUE(booth.lookedAgain(2));
        while (!socket.queued().empty()) {
        }
        // Three rounds of 100 ms cover the whole 300 ms interval, so the silence lasts long enough
        // for a manager to notice.
        ASSERT_TRUE(booth.lookedAgain(3));
        EXPECT_EQ(socket.queued(), "");
        *stall = true;
        // Recovery brings back the sign of life alone; a second READY=1 would arrive here first
        // and fail the test.
        EXPECT_EQ(socket.next(), "WATCHDOG=1");
    }
}

TEST(BoothWatchdog, WithoutAWatchdogOnlyReadinessIsTold) {
    NotificationSocket socket;
    auto manager = managerAt(socket.address(), nullptr);
    StandInBooth booth;
    {
        BoothWatchdog watchdog(manager, booth.liveness());
        EXPECT_EQ(socket.next(), "READY=1");
    }
    // Read after the watchdog is destroyed, so a message sent while it ends would show as well.
    EXPECT_EQ(socket.queued(), "");
}

TEST(LoopbackProbe, AnswersOnlyWithAWholeStatus200InTime) {
    struct Case {
        const char* name;
        int status;
        bool answers;
    };
    for (const Case& c :
         {Case{"ok", 200, true}, Case{"missing", 404, false}, Case{"refused", 403, false}}) {
        TestServer server([&](http::Request&) {
            http::Response response;
            response.status = c.status;
            return response;
        });
        EXPECT_EQ(http::answersOnLoopback(server.port(), "127.0.0.1:41876", "/booth-config.js", 5s),
                  c.answers)
            << c.name;
    }
    // Nobody listens: no answer, at once.
    std::uint16_t closed = 0;
    {
        // A server that has come and gone yields a port number that was valid a moment ago and has
        // no listener now.
        TestServer gone([](http::Request&) { return http::Response{}; });
        closed = gone.port();
    }
    EXPECT_FALSE(http::answersOnLoopback(closed, "127.0.0.1:41876", "/", 5s));
}

}  // namespace
}  // namespace y4::test
