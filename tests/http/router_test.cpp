/*
 * Checks route choice, redirects and refusals by building requests in memory and handing them
 * straight to a router, with no socket involved. The routing tests register handlers that write
 * their own pattern as the body, so the body text shows which one ran, while a redirect is judged
 * by its Location header. The remaining tests call the request parsing, the path cleaning and the
 * ready-made answers without a router. Each test builds its own objects, so their order does not
 * matter.
 */
#include <gtest/gtest.h>

#include "http/answers.h"
#include "http/router.h"
#include "tests/http/body_text.h"

namespace y4::http {
namespace {

using y4::test::bodyText;

// A router whose handlers answer with their own pattern, so a test sees who served.
Router patternEchoRouter(std::initializer_list<const char*> patterns) {
    Router router;
    for (const char* pattern : patterns) {
        // The handler keeps its own string copy, so it does not depend on the caller's pointer
        // when the returned router runs it later.
        router.handle(pattern, [pattern = std::string(pattern)](Request&) {
            Response response;
            response.write(pattern);
            return response;
        });
    }
    return router;
}

// One request and its expected outcome; for a 301, servedBy holds the expected Location instead of
// a body.
struct RouteCase {
    const char* method;
    const char* target;
    int status;
    const char* servedBy;  // the pattern that answered, or the answer's text
};

class RouterRules : public ::testing::TestWithParam<RouteCase> {};

TEST_P(RouterRules, ChoosesTheMostSpecificPattern) {
    // Since "/" takes whatever nothing else claims, no row here can end in 404. The image path is
    // registered for GET alone, so a POST to it shows that 405 wins over falling back to "/".
    Router router = patternEchoRouter({"/", "/api/admin/", "/api/ble/", "POST /api/gallery/series",
                                       "GET /api/gallery/series", "GET /api/gallery/image",
                                       "/api/save", "/booth-config.js"});
    const RouteCase& c = GetParam();
    Request request(c.method, c.target, {}, nullptr);
    Response response = router.serve(request);
    EXPECT_EQ(response.status, c.status);
    if (c.status == 301) {
        EXPECT_EQ(response.headers.get("Location").value_or(""), c.servedBy);
    } else {
        EXPECT_EQ(bodyText(response), c.servedBy);
    }
}

// Three rules are easy to miss. HEAD is served by a GET pattern. A pattern ending in a slash
// covers its subtree and redirects the bare path, but an exact pattern does not cover the same
// path with a slash added, so "/booth-config.js/" falls to "/". Decoding comes before cleaning and
// matching: "/api/%61dmin" becomes "/api/admin" and is then sent to "/api/admin/".
INSTANTIATE_TEST_SUITE_P(
    Table, RouterRules,
    ::testing::Values(
        RouteCase{"GET", "/", 200, "/"}, RouteCase{"GET", "/style.css", 200, "/"},
        RouteCase{"GET", "/api/unknown", 200, "/"},
        RouteCase{"POST", "/api/admin/unlock", 200, "/api/admin/"},
        RouteCase{"GET", "/api/admin/", 200, "/api/admin/"},
        RouteCase{"GET", "/api/ble/list?x=1", 200, "/api/ble/"},
        RouteCase{"POST", "/api/gallery/series", 200, "POST /api/gallery/series"},
        RouteCase{"GET", "/api/gallery/series?page=2", 200, "GET /api/gallery/series"},
        RouteCase{"HEAD", "/api/gallery/series", 200, "GET /api/gallery/series"},
        RouteCase{"DELETE", "/api/gallery/series", 405, "Method Not Allowed\n"},
        RouteCase{"POST", "/api/gallery/image", 405, "Method Not Allowed\n"},
        RouteCase{"PUT", "/api/save", 200, "/api/save"},
        RouteCase{"GET", "/booth-config.js", 200, "/booth-config.js"},
        RouteCase{"GET", "/booth-config.js/", 200, "/"},
        RouteCase{"GET", "/api/admin", 301, "/api/admin/"},
        RouteCase{"GET", "/api//admin/../save", 301, "/api/save"},
        RouteCase{"GET", "/a/./b", 301, "/a/b"},
        RouteCase{"GET", "/a/./b?x=%20y", 301, "/a/b?x=%20y"},
        // Decoded text goes back out encoded: it can neither add header lines
        // nor turn part of the path into a query or fragment.
        RouteCase{"GET", "//%0d%0aSet-Cookie:%20Y4Admin=x", 301, "/%0D%0ASet-Cookie:%20Y4Admin=x"},
        RouteCase{"GET", "//a%3Fb%23c", 301, "/a%3Fb%23c"},
        RouteCase{"GET", "//%25/b%2fc", 301, "/%25/b/c"},
        RouteCase{"GET", "/api/%61dmin", 301, "/api/admin/"}));

// HEAD is listed although only GET was registered, and the names come out in alphabetical order
// although POST was registered first.
TEST(Router, MethodNotAllowedNamesTheAllowedMethods) {
    Router router = patternEchoRouter({"/", "POST /api/gallery/series", "GET /api/gallery/series"});
    Request request("PATCH", "/api/gallery/series", {}, nullptr);
    Response response = router.serve(request);
    EXPECT_EQ(response.status, 405);
    EXPECT_EQ(response.headers.get("Allow").value_or(""), "GET, HEAD, POST");
}

// There is no "/" pattern here, which is what lets a path go unmatched.
TEST(Router, WithoutAMatchAnswersTheStandardNotFound) {
    Router router = patternEchoRouter({"/api/admin/"});
    Request request("GET", "/elsewhere", {}, nullptr);
    Response response = router.serve(request);
    EXPECT_EQ(response.status, 404);
    EXPECT_EQ(bodyText(response), "404 page not found\n");
    EXPECT_EQ(response.headers.get("Content-Type").value_or(""), "text/plain; charset=utf-8");
}

// The "/" pattern is there to catch a mistake: routing by the original target would answer "/"
// instead of the rewritten path's pattern.
TEST(Router, RoutesTheRewrittenPath) {
    Router router = patternEchoRouter({"/", "/api/ble/send"});
    Request request("POST", "/api/ble/manual", {}, nullptr);
    request.setPath("/api/ble/send");
    EXPECT_EQ(bodyText(router.serve(request)), "/api/ble/send");
}

TEST(Router, DecodesThePathAndKeepsTheQuery) {
    Request request("GET", "/api/gallery/image?id=a%2Fb&name=Y4-1.jpg&empty=", {}, nullptr);
    EXPECT_EQ(request.path(), "/api/gallery/image");
    // The "?" fallback separates a missing parameter from an empty one, which must give "".
    EXPECT_EQ(request.queryValue("id").value_or("?"), "a/b");
    EXPECT_EQ(request.queryValue("name").value_or("?"), "Y4-1.jpg");
    EXPECT_EQ(request.queryValue("empty").value_or("?"), "");
    EXPECT_FALSE(request.queryValue("missing").has_value());

    Request encoded("GET", "/with%20space", {}, nullptr);
    EXPECT_EQ(encoded.path(), "/with space");
}

// In the first case the empty element goes, ".." takes "b" with it and the final slash stays.
// Climbing stops at the root, and a path ending in ".." keeps a closing slash.
TEST(CleanPath, RemovesDotsAndEmptyElements) {
    EXPECT_EQ(cleanPath("/a//b/../c/"), "/a/c/");
    EXPECT_EQ(cleanPath("/../.."), "/");
    EXPECT_EQ(cleanPath("/a/b/.."), "/a/");
    EXPECT_EQ(cleanPath("/"), "/");
    EXPECT_EQ(cleanPath("/plain"), "/plain");
}

// The escapes are still valid JSON for the same text, but leave no literal markup in the body.
TEST(Answers, JsonEscapesMarkupCharacters) {
    Response response = jsonAnswer(R"({"label":"</script><b>&"})");
    EXPECT_EQ(bodyText(response), "{\"label\":\"\\u003c/script\\u003e\\u003cb\\u003e\\u0026\"}\n");
    EXPECT_EQ(response.headers.get("Content-Type").value_or(""), "application/json");
}

TEST(Answers, TextErrorsEndWithALineBreakAndForbidSniffing) {
    Response response = textError(403, "Ogiltig adress");
    EXPECT_EQ(response.status, 403);
    EXPECT_EQ(bodyText(response), "Ogiltig adress\n");
    EXPECT_EQ(response.headers.get("X-Content-Type-Options").value_or(""), "nosniff");
    EXPECT_EQ(noContent().status, 204);
    EXPECT_TRUE(noContent().body.empty());
}

// The first match wins both within one Cookie line and across repeated lines. A name must match
// whole, so "Y4" does not find "Y4Admin".
TEST(Request, FirstCookieOfANameCounts) {
    Headers headers;
    headers.add("Cookie", "other=1; Y4Admin=first; Y4Admin=second");
    headers.add("Cookie", "Y4Admin=third");
    Request request("GET", "/api/admin/status", headers, nullptr);
    EXPECT_EQ(request.cookie("Y4Admin").value_or(""), "first");
    EXPECT_FALSE(request.cookie("Y4").has_value());
}

}  // namespace
}  // namespace y4::http
