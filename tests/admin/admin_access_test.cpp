/*
 * Drives the administrator routes of a booth running in the test process and checks the unlock
 * code, the lockout, the session cookie and the exit. The fixture sends commands and moves the
 * booth's clock by hand, so 30-second and ten-minute limits are tested without waiting. Its random
 * source can be made to fail in the middle of a test. A separate test sends wrong codes from many
 * threads through a slow clock, to show that unlock decisions are taken one at a time. The last
 * test covers reading the code from its setting.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <latch>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "admin/admin.h"
#include "tests/support/in_process_booth.h"

namespace y4::test {
namespace {

using namespace std::chrono_literals;

// This is also the code adminCodeFrom gives when nothing is configured.
constexpr const char* rightPin = R"({"pin":"9274"})";
constexpr const char* wrongPin = R"({"pin":"1111"})";

class AdminAccessTest : public ::testing::Test {
  protected:
    // No cookie goes along, so the outcome depends on the body and the failure count alone.
    ClientResponse unlockWith(const std::string& body) {
        return booth_.command("/api/admin/unlock", body);
    }
    void expectWrongCode(const ClientResponse& response) {
        EXPECT_EQ(response.status, 401);
        EXPECT_EQ(response.body, "Fel kod. Försök igen.\n");
    }
    // Retry-After names the full 30 seconds however much of the lockout has passed; the first test
    // sees the same value after 29 seconds.
    void expectLockedOut(const ClientResponse& response) {
        EXPECT_EQ(response.status, 429);
        EXPECT_EQ(response.header("Retry-After"), "30");
        EXPECT_EQ(response.body, "För många försök. Vänta 30 sekunder.\n");
        EXPECT_FALSE(response.hasHeader("Set-Cookie"));
    }
    // Serves as the probe for a session: 204 while the cookie's session is valid, 401 otherwise.
    ClientResponse status(const std::string& cookie) {
        return booth_.command("/api/admin/status", "", cookie);
    }

    // Makes the booth's own random source fail from now on, as a broken device would.
    std::atomic<bool> randomSourceBroken_{false};
    // Wraps the session id generator. The init capture moves the original out before the wrapper
    // is assigned in its place, so draw() reaches the real source and not itself. The flag is
    // declared before the booth because members are destroyed in reverse order, and the booth's
    // generator still refers to it.
    InProcessBooth booth_{[this](Booth& booth) {
        booth.admin.newSessionId = [this, draw = std::move(booth.admin.newSessionId)] {
            if (randomSourceBroken_) {
                return Result<std::string>(fail("getrandom: EIO"));
            }
            return draw();
        };
    }};
};

// The fifth wrong code still answers 401, and the lockout shows from the sixth attempt on. At 29
// seconds even the right code is refused; at exactly 30 it opens. The refused attempt at 29
// seconds therefore does not prolong the lockout.
TEST_F(AdminAccessTest, FiveWrongCodesLockOutEvenTheRightOneForThirtySeconds) {
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        expectWrongCode(unlockWith(wrongPin));
    }
    expectLockedOut(unlockWith(rightPin));
    booth_.clock().advance(29s);
    expectLockedOut(unlockWith(rightPin));
    booth_.clock().advance(1s);
    auto opened = unlockWith(rightPin);
    EXPECT_EQ(opened.status, 204);
    EXPECT_EQ(status(cookiePair(opened)).status, 204);
}

// If the ten refusals counted, they would extend the lockout or leave failures behind, and the
// codes after the 30 seconds would be refused.
TEST_F(AdminAccessTest, RefusalsDuringTheLockoutAreNotCounted) {
    for (int i = 0; i < 5; ++i) {
        // These answers are not checked, since the loop only brings the count to five.
        unlockWith(wrongPin);
    }
    for (int i = 0; i < 10; ++i) {
        expectLockedOut(unlockWith(wrongPin));
    }
    booth_.clock().advance(30s);
    // The lockout restarted the count: four more wrong codes do not lock again.
    for (int i = 0; i < 4; ++i) {
        expectWrongCode(unlockWith(wrongPin));
    }
    EXPECT_EQ(unlockWith(rightPin).status, 204);
}

// Two rounds of four wrong codes make eight failures, which would lock if a success did not clear
// the count. The last round needs a full five again, so the count goes back to zero and is not
// merely lowered.
TEST_F(AdminAccessTest, TheRightCodeRestartsTheCount) {
    for (int i = 0; i < 4; ++i) {
        expectWrongCode(unlockWith(wrongPin));
    }
    EXPECT_EQ(unlockWith(rightPin).status, 204);
    for (int i = 0; i < 4; ++i) {
        expectWrongCode(unlockWith(wrongPin));
    }
    EXPECT_EQ(unlockWith(rightPin).status, 204);
    for (int i = 0; i < 5; ++i) {
        expectWrongCode(unlockWith(wrongPin));
    }
    expectLockedOut(unlockWith(rightPin));
}

// Twelve hours lie between the first and the fifth wrong code, and the lockout still comes.
// Failures do not expire with time; a successful unlock or a lockout clears them.
TEST_F(AdminAccessTest, WrongCodesSpreadOverHoursAddUp) {
    for (int i = 0; i < 5; ++i) {
        booth_.clock().advance(3h);
        expectWrongCode(unlockWith(wrongPin));
    }
    expectLockedOut(unlockWith(rightPin));
}

// Nine bodies that are not an object with a text pin, have a syntax error or are too long. The
// padded one is valid JSON with the right code, and extra members are otherwise ignored, so its
// 279 bytes are what gets it refused.
TEST_F(AdminAccessTest, UndecodableBodiesAnswer400AndAreNotCounted) {
    const std::vector<std::string> bodies = {
        R"({"pin":9274})",
        R"({"pin":null})",
        R"({"pin":["9274"]})",
        "",
        "9274",
        R"(["9274"])",
        R"({"pin":"9274")",
        R"({"pin":"9274"} trailing)",
        R"({"pin":"9274","pad":")" + std::string(256, 'x') + R"("})",
    };
    for (const auto& body : bodies) {
        SCOPED_TRACE(body);
        auto response = unlockWith(body);
        EXPECT_EQ(response.status, 400);
        EXPECT_EQ(response.body, "Ange en fyrsiffrig kod.\n");
        EXPECT_FALSE(response.hasHeader("Set-Cookie"));
    }
    // More refusals than the lockout needs, yet none of them counted.
    EXPECT_EQ(unlockWith(rightPin).status, 204);
}

// The line from the previous test is drawn at decoding: a pin that is text, or absent, is compared
// and costs an attempt, whatever its length. The list holds exactly five bodies, so the lockout
// after it proves that each one counted.
TEST_F(AdminAccessTest, AnyStringIsComparedAndCounted) {
    // Five digits, letters, an empty pin and a missing pin are simply wrong codes.
    const std::vector<std::string> bodies = {
        R"({"pin":"92740"})", R"({"pin":"abcd"})", R"({"pin":""})", R"({})", R"({"pin":"927"})",
    };
    for (const auto& body : bodies) {
        SCOPED_TRACE(body);
        expectWrongCode(unlockWith(body));
    }
    expectLockedOut(unlockWith(rightPin));
}

// Unlike the preferences, which refuse unknown members on request, this body tolerates them in any
// position before the pin.
TEST_F(AdminAccessTest, OtherMembersOfTheUnlockBodyAreIgnored) {
    EXPECT_EQ(unlockWith(R"({"remember":true,"pin":"9274"})").status, 204);
}

TEST_F(AdminAccessTest, SessionCookieHasExactlyItsAttributes) {
    auto response = unlockWith(rightPin);
    ASSERT_EQ(response.status, 204);
    std::string cookie = response.header("Set-Cookie");
    ASSERT_TRUE(cookie.starts_with("Y4Admin="));
    // "Y4Admin=" is 8 characters long, so the value starts at index 8 and its length is the
    // position of the semicolon less 8.
    std::string value = cookie.substr(8, cookie.find(';') - 8);
    // Unpadded URL-safe base64 of 32 bytes is 43 characters long: 256 bits at 6 bits each, rounded
    // up.
    EXPECT_EQ(value.size(), 43u);
    EXPECT_EQ(
        value.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
        std::string::npos);
    // The comparison runs to the end of the header, so an additional attribute fails it too.
    // Max-Age is the ten minutes that the session itself lasts.
    EXPECT_EQ(cookie.substr(cookie.find(';')),
              "; Path=/api; Max-Age=600; HttpOnly; SameSite=Strict");

    // Locking sends the same name and path with an empty value and Max-Age=0, which makes a
    // browser drop the cookie. A different path would leave the old one in place.
    auto locked = booth_.command("/api/admin/lock", "", cookiePair(response));
    EXPECT_EQ(locked.status, 204);
    EXPECT_EQ(locked.header("Set-Cookie"),
              "Y4Admin=; Path=/api; Max-Age=0; HttpOnly; SameSite=Strict");
}

TEST_F(AdminAccessTest, SessionLastsTenMinutesHoweverOftenItIsUsed) {
    std::string cookie = booth_.unlock();
    for (int minute = 0; minute < 10; ++minute) {
        SCOPED_TRACE(minute);
        EXPECT_EQ(status(cookie).status, 204);
        // Nine steps of 60 seconds and one of 59 make 599 seconds, the last whole second of the
        // session.
        booth_.clock().advance(minute == 9 ? 59s : 60s);
    }
    EXPECT_EQ(status(cookie).status, 204);  // 9 min 59 s
    // At exactly 600 seconds the session is over. The ten uses in between did not extend it.
    booth_.clock().advance(1s);
    auto expired = status(cookie);
    EXPECT_EQ(expired.status, 401);
    EXPECT_EQ(expired.body, "Ange administratörskoden.\n");
    EXPECT_EQ(booth_.command("/api/admin/lock", "", cookie).status, 401);
}

// Only one session exists at a time: a new unlock replaces the earlier one at once, without
// waiting for it to expire.
TEST_F(AdminAccessTest, OnlyTheLatestSessionCounts) {
    std::string first = booth_.unlock();
    std::string second = booth_.unlock();
    EXPECT_EQ(status(first).status, 401);
    EXPECT_EQ(status(second).status, 204);
}

TEST_F(AdminAccessTest, SessionChecksNeedTheExactCookie) {
    std::string cookie = booth_.unlock();
    std::string value = cookie.substr(8);
    std::string changed = value;
    // The replacement depends on the old character, so the changed value differs even when the
    // random id already ends in 'A'.
    changed.back() = changed.back() == 'A' ? 'B' : 'A';
    // Covers no cookie, a value one character short, one altered, one with a character added, and
    // a name in other letter case. In the last entry a valid cookie after a wrong one must not
    // help.
    const std::vector<std::string> refused = {
        "",
        "Y4Admin=" + value.substr(0, 42),
        "Y4Admin=" + changed,
        "Y4Admin=" + value + "x",
        "y4admin=" + value,
        // The first cookie of the name counts.
        "Y4Admin=" + changed + "; Y4Admin=" + value,
    };
    for (const auto& candidate : refused) {
        SCOPED_TRACE(candidate);
        EXPECT_EQ(status(candidate).status, 401);
    }
    // Unrelated cookies in front of the session cookie do no harm.
    EXPECT_EQ(status("theme=dark; " + cookie).status, 204);
}

// Lock itself needs a session, so it is refused before the unlock and again once it has ended the
// session. Unlike exit, it must not raise the quit signal.
TEST_F(AdminAccessTest, LockEndsTheSession) {
    EXPECT_EQ(booth_.command("/api/admin/lock").status, 401);
    std::string cookie = booth_.unlock();
    EXPECT_EQ(booth_.command("/api/admin/lock", "", cookie).status, 204);
    EXPECT_EQ(status(cookie).status, 401);
    EXPECT_EQ(booth_.command("/api/admin/lock", "", cookie).status, 401);
    EXPECT_FALSE(booth_.booth().quit.raised());
}

// The refused call comes first, to show that exit without a session leaves the quit signal alone.
// With a session it also clears the cookie and ends the session, so the same cookie is worthless
// afterwards.
TEST_F(AdminAccessTest, ExitAnswersThenRaisesTheQuitSignal) {
    EXPECT_EQ(booth_.command("/api/admin/exit").status, 401);
    EXPECT_FALSE(booth_.booth().quit.raised());

    std::string cookie = booth_.unlock();
    auto response = booth_.command("/api/admin/exit", "", cookie);
    EXPECT_EQ(response.status, 204);
    EXPECT_EQ(response.header("Set-Cookie"),
              "Y4Admin=; Path=/api; Max-Age=0; HttpOnly; SameSite=Strict");
    EXPECT_EQ(response.header("Cache-Control"), "no-store");
    EXPECT_EQ(response.header("X-Frame-Options"), "DENY");
    EXPECT_TRUE(booth_.booth().quit.raised());
    EXPECT_EQ(status(cookie).status, 401);
}

// The session is checked before the path, so a caller without one gets 401 and cannot tell which
// admin paths exist.
TEST_F(AdminAccessTest, OtherAdminPathsAreUnknownOnlyToAnAdministrator) {
    EXPECT_EQ(booth_.command("/api/admin/reboot").status, 401);
    std::string cookie = booth_.unlock();
    auto response = booth_.command("/api/admin/reboot", "", cookie);
    EXPECT_EQ(response.status, 404);
    EXPECT_EQ(response.body, "404 page not found\n");
}

// Each request carries a valid session cookie and the right code, so the method, origin or token
// alone can cause the 403. Each case breaks just one of these: the GET has both headers right, and
// the short token lacks only its first character.
TEST_F(AdminAccessTest, EveryAdminPathNeedsTheCommandRule) {
    std::string cookie = booth_.unlock();
    struct Case {
        std::string name;
        std::string method;
        std::vector<std::pair<std::string, std::string>> headers;
    };
    const std::string token = InProcessBooth::token;
    const std::vector<Case> cases = {
        {"GET", "GET", {{"Origin", "http://127.0.0.1:41876"}, {"X-Y4-Token", token}}},
        {"no origin", "POST", {{"X-Y4-Token", token}}},
        {"localhost origin", "POST", {{"Origin", "http://localhost:41876"}, {"X-Y4-Token", token}}},
        {"no token", "POST", {{"Origin", "http://127.0.0.1:41876"}}},
        {"short token",
         "POST",
         {{"Origin", "http://127.0.0.1:41876"}, {"X-Y4-Token", token.substr(1)}}},
    };
    for (const auto& path : {"/api/admin/unlock", "/api/admin/status", "/api/admin/lock",
                             "/api/admin/exit", "/api/admin/other"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(path) + " " + c.name);
            ClientRequest request{.method = c.method, .target = path, .headers = c.headers};
            request.headers.emplace_back("Cookie", cookie);
            request.body = rightPin;
            auto response = booth_.send(request);
            EXPECT_EQ(response.status, 403);
            EXPECT_EQ(response.body, "Otillåten begäran.\n");
        }
    }
    // The paths tried include lock, exit and unlock. An intact session and a quiet quit signal
    // show that the refused requests had no effect.
    EXPECT_EQ(status(cookie).status, 204);
    EXPECT_FALSE(booth_.booth().quit.raised());
}

// Four failures come first, so the count is one short of the lockout when the source breaks. The
// right code then answers 500. Had it counted as a failure, the next wrong code would meet the
// lockout instead of a 401; had it cleared the count, that wrong code would be the first and not
// the fifth.
TEST_F(AdminAccessTest, FailedRandomSourceChangesNothing) {
    std::string cookie = booth_.unlock();
    for (int i = 0; i < 4; ++i) {
        unlockWith(wrongPin);
    }
    randomSourceBroken_ = true;
    auto response = unlockWith(rightPin);
    EXPECT_EQ(response.status, 500);
    EXPECT_EQ(response.body, "Kunde inte öppna administrationen.\n");
    EXPECT_FALSE(response.hasHeader("Set-Cookie"));
    // The earlier session still stands, and the count was not restarted.
    EXPECT_EQ(status(cookie).status, 204);
    expectWrongCode(unlockWith(wrongPin));
    expectLockedOut(unlockWith(rightPin));
}

// A clock that takes a while to answer and notes the most callers it had at once. Every unlock
// decision reads it, so callers that meet in here are decisions that run side by side.
class SlowClock final : public Clock {
  public:
    explicit SlowClock(const Clock& inner) : inner_(inner) {}
    time_point now() const override {
        // The increment returns the number of callers including this one, so a caller alone gets
        // 1.
        int inside = ++inside_;
        int most = mostAtOnce_.load();
        // Raises the maximum without a lock. A failed exchange reloads most, and the loop ends
        // once this value is stored or another thread has recorded one at least as high.
        while (inside > most && !mostAtOnce_.compare_exchange_weak(most, inside)) {
        }
        // Holds the caller inside long enough for a second one to arrive; without the pause an
        // overlap could pass unnoticed.
        std::this_thread::sleep_for(20ms);
        --inside_;
        return inner_.now();
    }
    int mostAtOnce() const { return mostAtOnce_.load(); }

  private:
    // Held by reference, so the wrapped clock must outlive this one.
    const Clock& inner_;
    mutable std::atomic<int> inside_{0};
    mutable std::atomic<int> mostAtOnce_{0};
};

TEST(AdminAccessConcurrency, SimultaneousWrongCodesLockOutAfterExactlyFive) {
    // Empty at first because the booth's own clock is known only inside the setup callback.
    // Declared before the booth, so it is still alive while the booth shuts down.
    std::optional<SlowClock> slowClock;
    InProcessBooth booth([&](Booth& b) {
        slowClock.emplace(*b.admin.clock);
        b.admin.clock = &*slowClock;
    });

    constexpr int attempts = 16;
    // Each thread writes only its own element, which needs no lock, and the joins below make the
    // results visible here.
    std::vector<int> statuses(attempts);
    // Holds the threads until all 16 have started, so their requests arrive close together.
    std::latch ready(attempts);
    std::vector<std::jthread> guessers;
    for (int i = 0; i < attempts; ++i) {
        guessers.emplace_back([&, i] {
            ready.arrive_and_wait();
            statuses[i] = booth.command("/api/admin/unlock", wrongPin).status;
        });
    }
    for (auto& guesser : guessers) {
        guesser.join();
    }
    // Of 16 attempts five count and the other 11 meet the lockout. If check and count were not one
    // step, more than five codes could be tried.
    EXPECT_EQ(std::ranges::count(statuses, 401), 5);
    EXPECT_EQ(std::ranges::count(statuses, 429), attempts - 5);
    EXPECT_EQ(booth.command("/api/admin/unlock", rightPin).status, 429);
    EXPECT_EQ(slowClock->mostAtOnce(), 1) << "unlock decisions ran side by side";
}

// A null pointer stands for an unset variable and gives the default, while an empty text is a
// setting and is refused. Spaces, signs and letters are not tolerated, and the last entry has no
// ASCII digit among its eight bytes.
TEST(AdminCodeSetting, IsFourDigitsWithTheDefaultWhenUnset) {
    EXPECT_EQ(adminCodeFrom(nullptr).value_or(""), "9274");
    for (const char* good : {"0000", "1234", "9999"}) {
        EXPECT_EQ(adminCodeFrom(good).value_or(""), good);
    }
    for (const char* bad : {"", "123", "12345", "12a4", " 123", "1234 ", "+123", "-123",
                            "\xd9\xa1\xd9\xa2\xd9\xa3\xd9\xa4"}) {
        SCOPED_TRACE(bad);
        auto code = adminCodeFrom(bad);
        ASSERT_FALSE(code);
        // The message must name the variable and the expected form, since it is what the operator
        // gets to see.
        EXPECT_NE(code.error().message.find("Y4_ADMIN_CODE"), std::string::npos);
        EXPECT_NE(code.error().message.find("fyra siffror"), std::string::npos);
    }
}

}  // namespace
}  // namespace y4::test
