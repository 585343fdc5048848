#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "http/router.h"
#include "server/serve_booth.h"
#include "tests/support/http_client.h"
#include "tests/support/settable_clock.h"
#include "tests/support/temp_home.h"
#include "tests/support/test_server.h"

namespace y4::test {

// The booth's whole front (host check, every registered route with its guards) served
// in this process on an ephemeral port, in a home of its own, with a clock the test moves.
class InProcessBooth {
  public:
    static constexpr const char* token = "dGVzdC10b2tlbi10ZXN0LXRva2VuLXRlc3QtdG9rZW4";

    // What runs after the routes are registered and before serving starts: the only moment a
    // test may replace what the booth's records are given once (quit hook, random source ...).
    using SetUp = std::function<void(Booth&)>;

    // `prepare` runs after the home exists and before the booth is made (it may put files in
    // place for it to load).
    template <typename Prepare>
    requires std::invocable<Prepare&, const TempHome&>
    explicit InProcessBooth(Prepare prepare, const SetUp& setUp = {}) {
        useHome();
        prepare(home_);
        start(setUp);
    }
    InProcessBooth() : InProcessBooth([](const TempHome&) {}) {}
    explicit InProcessBooth(const SetUp& setUp) : InProcessBooth([](const TempHome&) {}, setUp) {}
    ~InProcessBooth() = default;

    ClientResponse send(const ClientRequest& request) const { return test::send(port_, request); }
    std::uint16_t port() const { return port_; }
    // A command from the page (POST, own origin, token), with the session cookie when given.
    ClientResponse command(const std::string& path, const std::string& body = "",
                           const std::string& cookie = "") const;
    // Unlocks with the right code and returns the "Y4Admin=..." pair for the Cookie header.
    std::string unlock() const;

    const TempHome& home() const { return home_; }
    SettableClock& clock() { return clock_; }
    Booth& booth() { return *booth_; }

  private:
    void useHome();
    void start(const SetUp& setUp);

    TempHome home_;  // first member: its environment outlives everything below
    SettableClock clock_;
    std::unique_ptr<Booth> booth_;  // made once the home is in place, for it to load from
    http::Router router_;
    std::unique_ptr<TestServer> server_;
    std::uint16_t port_ = 0;
};

// The "name=value" part of a Set-Cookie header.
std::string cookiePair(const ClientResponse& response);

}  // namespace y4::test
