// The start-up slot the kiosk shares with "/api/edge-ready", and that route's answers.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "display/edge_startup.h"
#include "guard/request_guard.h"
#include "http/router.h"
#include "server/edge_ready.h"
#include "tests/support/http_client.h"
#include "tests/support/test_server.h"

namespace y4 {
namespace {

// 43 characters of letters, digits, '-' and '_'. The fixture registers the route with this value
// and the requests send it back, so both sides must use the same constant.
const std::string token = "AbCdEfGhIjKlMnOpQrStUvWxYz0123456789-_AbCdE";

TEST(StartupId, IsTwentySixBase32CharactersAndNewEveryTime) {
    const std::regex form("^[A-Z2-7]{26}$");
    std::set<std::string> seen;
    // Collects the characters of all 200 ids, which makes 200 * 26 = 5200 draws for the check of
    // the alphabet below.
    std::set<char> used;
    for (int i = 0; i < 200; ++i) {
        auto id = newStartupId();
        ASSERT_TRUE(id.has_value());
        EXPECT_TRUE(std::regex_match(*id, form)) << *id;
        seen.insert(*id);
        used.insert(id->begin(), id->end());
    }
    // The set drops duplicates, so a single repeated id would leave fewer than 200 entries.
    EXPECT_EQ(seen.size(), 200u);
    // 5200 draws reach every one of the 32 characters (missing one has odds below 1e-60).
    EXPECT_EQ(used.size(), 32u);
}

TEST(KioskAddress, PutsTheIdIntoTheQueryBeforeTheToken) {
    auto address = kioskAddress("http://127.0.0.1:41876/#" + token, "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    ASSERT_TRUE(address.has_value());
    EXPECT_EQ(*address, "http://127.0.0.1:41876/?y4edge=ABCDEFGHIJKLMNOPQRSTUVWXYZ#" + token);

    // Each address breaks the expected form in one way: nothing at all, no scheme, no slash before
    // the fragment, an empty host, and a query that is already there.
    for (const char* broken : {"", "127.0.0.1:41876/#x", "http://127.0.0.1:41876#x", "http:///#x",
                               "http://127.0.0.1:41876/?a=b#x"}) {
        EXPECT_FALSE(kioskAddress(broken, "ID").has_value()) << broken;
    }
}

TEST(StartupSlot, ConfirmsOnlyTheCurrentIdAndEmptiesOnlyForItsOwnLaunch) {
    EdgeStartupSlot slot;
    EXPECT_FALSE(slot.confirm("FIRST"));  // no launch yet

    auto first = std::make_shared<edgeStartup>("FIRST");
    slot.expect(first);
    // A prefix and another letter case are both refused, so the whole id has to match exactly. A
    // refused id must also leave the flag of the waiting launch untouched.
    EXPECT_FALSE(slot.confirm("FIRS"));
    EXPECT_FALSE(slot.confirm("first"));
    EXPECT_FALSE(first->rendered.load());
    EXPECT_TRUE(slot.confirm("FIRST"));
    EXPECT_TRUE(first->rendered.load());

    auto second = std::make_shared<edgeStartup>("SECOND");
    // The second launch takes the slot without a release of the first, and from then on the first
    // id no longer counts.
    slot.expect(second);
    EXPECT_FALSE(slot.confirm("FIRST"));
    // The earlier launch ending late must not take the newer one's place away.
    slot.release(first);
    EXPECT_EQ(slot.current(), second);
    slot.release(second);
    EXPECT_EQ(slot.current(), nullptr);
    // An id that was valid a moment ago is refused once its launch is released, and the flag stays
    // false although the test still holds the object.
    EXPECT_FALSE(slot.confirm("SECOND"));
    EXPECT_FALSE(second->rendered.load());
}

// The route behind the service's own front handler, on an ephemeral port.
class EdgeReadyRoute : public ::testing::Test {
  protected:
    // The route keeps working on the fixture's own slot, so a test can change the slot after
    // registration and see the effect in the next answer.
    EdgeReadyRoute() { registerEdgeReady(router_, slot_, token); }

    test::ClientResponse post(const std::string& target,
                              std::vector<std::pair<std::string, std::string>> headers) {
        return test::send(server_.port(), {.method = "POST", .target = target, .headers = headers});
    }

    // The slot and the router stand before the server because its handler reaches them through
    // `this`. Members are destroyed in reverse order, so the server goes while both still exist.
    EdgeStartupSlot slot_;
    http::Router router_;
    test::TestServer server_{frontHandler([this](http::Request& r) { return router_.serve(r); })};
};

TEST_F(EdgeReadyRoute, ConfirmsTheRunningLaunchAgainOnEveryReload) {
    auto startup = std::make_shared<edgeStartup>("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    slot_.expect(startup);
    // In the second round the flag is already true, and the same id must still get 204 instead of
    // a conflict.
    for (int load = 0; load < 2; ++load) {
        auto answer =
            post("/api/edge-ready?y4edge=ABCDEFGHIJKLMNOPQRSTUVWXYZ", test::commandHeaders(token));
        EXPECT_EQ(answer.status, 204);
        EXPECT_EQ(answer.body, "");
        EXPECT_EQ(answer.header("Cache-Control"), "no-store");
        EXPECT_TRUE(startup->rendered.load());
    }
}

TEST_F(EdgeReadyRoute, RefusesOtherIdsWithTheConflictText) {
    // Both ids have the 26 characters of a real one, so a refusal comes from the comparison with
    // the slot and not from their form.
    auto earlier = std::make_shared<edgeStartup>("EARLIEREARLIEREARLIEREARLI");
    auto current = std::make_shared<edgeStartup>("CURRENTCURRENTCURRENTCURRE");
    // No launch running at all.
    auto none = post("/api/edge-ready?y4edge=" + current->id, test::commandHeaders(token));
    EXPECT_EQ(none.status, 409);
    EXPECT_EQ(none.body, "Ogiltig uppstart.\n");
    EXPECT_EQ(none.header("Content-Type"), "text/plain; charset=utf-8");

    slot_.expect(earlier);
    slot_.expect(current);
    // In order: a replaced id, no parameter, an empty value, the current id without its first
    // character, and the parameter given twice. In the last one the current id comes second and
    // must not confirm the launch.
    for (const std::string& target : std::vector<std::string>{
             "/api/edge-ready?y4edge=" + earlier->id, "/api/edge-ready",
             "/api/edge-ready?y4edge=", "/api/edge-ready?y4edge=" + current->id.substr(1),
             "/api/edge-ready?y4edge=" + earlier->id + "&y4edge=" + current->id}) {
        auto refused = post(target, test::commandHeaders(token));
        EXPECT_EQ(refused.status, 409) << target;
        EXPECT_EQ(refused.body, "Ogiltig uppstart.\n") << target;
    }
    EXPECT_FALSE(earlier->rendered.load());
    EXPECT_FALSE(current->rendered.load());
}

TEST_F(EdgeReadyRoute, RefusesRequestsThatAreNoCommandOfThePage) {
    auto startup = std::make_shared<edgeStartup>("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    slot_.expect(startup);
    // The id is the right one, so a refusal below can come from the method or the headers alone.
    const std::string target = "/api/edge-ready?y4edge=" + startup->id;
    struct Case {
        const char* name;
        std::string method;
        std::vector<std::pair<std::string, std::string>> headers;
    };
    // The "other token" is the real one shifted by a character, which keeps its length of 43. The
    // GET case has the headers that succeed with POST, so there the method alone decides.
    const Case cases[] = {
        {"no token", "POST", {{"Origin", "http://127.0.0.1:41876"}}},
        {"other token", "POST", test::commandHeaders(token.substr(1) + "A")},
        {"foreign origin", "POST", {{"Origin", "http://example.com"}, {"X-Y4-Token", token}}},
        {"no origin", "POST", {{"X-Y4-Token", token}}},
        {"GET", "GET", test::commandHeaders(token)},
    };
    for (const Case& c : cases) {
        auto refused = test::send(server_.port(),
                                  {.method = c.method, .target = target, .headers = c.headers});
        EXPECT_EQ(refused.status, 403) << c.name;
        EXPECT_EQ(refused.body, "Otillåten begäran.\n") << c.name;
    }
    // Checked after all the cases: a 403 must come before the slot is touched, otherwise a refused
    // request could still have confirmed the launch.
    EXPECT_FALSE(startup->rendered.load());
}

}  // namespace
}  // namespace y4
