/*
 * Checks how serveContent answers a request for ten static bytes: in full, in part, or with a bare
 * status, depending on the range and date headers. Most tests go through serve, which builds
 * request and content afresh and hands back the Response, so nothing carries over from one case to
 * the next. Two parameterised suites feed tables of headers through it, and single tests cover
 * what needs a closer look at the body or a pair of headers. The last test calls parseHttpDate
 * directly, at the edges of what the clock can hold.
 */
#include <gtest/gtest.h>

#include "http/static_content.h"
#include "tests/http/body_text.h"

namespace y4::http {
namespace {

using y4::test::bodyText;

using namespace std::chrono_literals;

// The value of a digit is its own offset, so a body of "2345" shows directly that bytes 2 to 5
// were sent.
constexpr std::string_view digits = "0123456789";
const auto modified =
    std::chrono::system_clock::from_time_t(1700000000);  // Tue, 14 Nov 2023 22:13:20 GMT

// With `withTime` false the content keeps an empty modification time, which is how the tests reach
// the answers that must not depend on dates.
Response serve(Headers headers, bool withTime = true, std::string method = "GET") {
    Request request(method, "/file.txt", std::move(headers), nullptr);
    Content content{StaticBytes{digits}, digits.size(), std::nullopt};
    if (withTime) {
        content.modified = modified;
    }
    return serveContent(request, "text/plain; charset=utf-8", content);
}

Headers with(std::string name, std::string value) {
    Headers headers;
    headers.set(name, value);
    return headers;
}

TEST(StaticContent, ServesTheWholeContentWithItsTime) {
    Response response = serve({});
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(bodyText(response), digits);
    EXPECT_EQ(response.headers.get("Last-Modified").value_or(""), "Tue, 14 Nov 2023 22:13:20 GMT");
    EXPECT_EQ(response.headers.get("Accept-Ranges").value_or(""), "bytes");
    // Asks has() because value_or("") could not tell a missing header from an empty one.
    EXPECT_FALSE(serve({}, false).headers.has("Last-Modified"));
}

TEST(StaticContent, DecidesTheTypeWhenTheCallerGivesNone) {
    // The size must match the literal: 6 + 8 + 3 + 9 = 26 bytes. The text looks like HTML, so a
    // type guessed from the bytes would show up here as something other than
    // application/octet-stream.
    Content content{StaticBytes{"<html><script>x()</script>"}, 26, std::nullopt};
    Request whole("GET", "/notes.xyz", {}, nullptr);
    Response answer = serveContent(whole, "", content);
    EXPECT_EQ(answer.headers.get("Content-Type").value_or(""), "application/octet-stream");

    // With two ranges the type of the content moves into the parts of the body, so it is looked up
    // there and not in the response header.
    Request parts("GET", "/notes.xyz", with("Range", "bytes=0-1,3-4"), nullptr);
    Response ranged = serveContent(parts, "", content);
    EXPECT_EQ(ranged.status, 206);
    EXPECT_NE(bodyText(ranged).find("\r\nContent-Type: application/octet-stream\r\n"),
              std::string::npos);
}

// An empty contentRange stands for a missing header. The body is not compared for 416.
struct RangeCase {
    const char* range;
    int status;
    const char* contentRange;
    const char* body;
};

class Ranges : public ::testing::TestWithParam<RangeCase> {};

TEST_P(Ranges, AnswerWithTheAskedBytes) {
    const RangeCase& c = GetParam();
    Response response = serve(with("Range", c.range));
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(response.headers.get("Content-Range").value_or(""), c.contentRange);
    if (c.status != 416) {
        EXPECT_EQ(bodyText(response), c.body);
    }
}

// Offsets run from 0 to 9. "7-" goes to the end and "-3" takes the last three bytes, so both give
// 7-9. An end past the content is cut to 9, and a start at 10 or later gives 416 with the size
// alone. A reversed range, another unit, or ranges that together ask for 20 of 10 bytes are
// ignored, and the whole is sent with 200.
INSTANTIATE_TEST_SUITE_P(Table, Ranges,
                         ::testing::Values(RangeCase{"bytes=2-5", 206, "bytes 2-5/10", "2345"},
                                           RangeCase{"bytes=7-", 206, "bytes 7-9/10", "789"},
                                           RangeCase{"bytes=-3", 206, "bytes 7-9/10", "789"},
                                           RangeCase{"bytes=8-100", 206, "bytes 8-9/10", "89"},
                                           RangeCase{"bytes=-100", 206, "bytes 0-9/10",
                                                     "0123456789"},
                                           RangeCase{"bytes=10-", 416, "bytes */10", ""},
                                           RangeCase{"bytes=20-30,40-", 416, "bytes */10", ""},
                                           RangeCase{"bytes=5-2", 200, "", "0123456789"},
                                           RangeCase{"items=0-1", 200, "", "0123456789"},
                                           RangeCase{"bytes=0-9,0-9", 200, "", "0123456789"}));

TEST(StaticContent, SeveralRangesComeAsMultipartByteRanges) {
    // The middle range starts past the end and is dropped; the other two are still served.
    Response response = serve(with("Range", "bytes=0-1,20-30,6-7"));
    EXPECT_EQ(response.status, 206);
    std::string type(response.headers.get("Content-Type").value_or(""));
    ASSERT_TRUE(type.starts_with("multipart/byteranges; boundary="));
    // Taken from the answer, so the test holds for whatever boundary is chosen. The assertion
    // above guarantees that there is a '=' to find.
    std::string boundary = type.substr(type.find('=') + 1);
    std::string expected = "--" + boundary +
                           "\r\nContent-Type: text/plain; charset=utf-8\r\n"
                           "Content-Range: bytes 0-1/10\r\n\r\n01\r\n--" +
                           boundary +
                           "\r\nContent-Type: text/plain; charset=utf-8\r\n"
                           "Content-Range: bytes 6-7/10\r\n\r\n67\r\n--" +
                           boundary + "--\r\n";
    EXPECT_EQ(bodyText(response), expected);
}

struct ConditionalCase {
    const char* header;
    const char* value;
    int status;
};

class Conditionals : public ::testing::TestWithParam<ConditionalCase> {};

TEST_P(Conditionals, FollowTheModificationTime) {
    const ConditionalCase& c = GetParam();
    EXPECT_EQ(serve(with(c.header, c.value)).status, c.status);
    // Content without a time ignores every condition.
    EXPECT_EQ(serve(with(c.header, c.value), false).status, 200);
}

// The content changed at 22:13:20. If-Modified-Since at that second or later gives 304, one second
// earlier sends the content. If-Unmodified-Since turns this round: one second earlier gives 412,
// the same second passes. A value that gives no usable date counts as no condition.
INSTANTIATE_TEST_SUITE_P(
    Table, Conditionals,
    ::testing::Values(ConditionalCase{"If-Modified-Since", "Tue, 14 Nov 2023 22:13:20 GMT", 304},
                      ConditionalCase{"If-Modified-Since", "Wed, 15 Nov 2023 00:00:00 GMT", 304},
                      ConditionalCase{"If-Modified-Since", "Tue, 14 Nov 2023 22:13:19 GMT", 200},
                      ConditionalCase{"If-Modified-Since", "not a date", 200},
                      // Past the clock's last second (2262): no date it can compare.
                      ConditionalCase{"If-Modified-Since", "Fri, 31 Dec 9999 23:59:59 GMT", 200},
                      ConditionalCase{"If-Unmodified-Since", "Tue, 14 Nov 2023 22:13:19 GMT", 412},
                      ConditionalCase{"If-Unmodified-Since", "Tue, 14 Nov 2023 22:13:20 GMT",
                                      200}));

// A range is honoured only if the client's copy has the same date; otherwise it would join bytes
// of two different versions.
TEST(StaticContent, IfRangeWithAnOlderDateSendsTheWhole) {
    Headers headers = with("Range", "bytes=0-1");
    headers.set("If-Range", "Mon, 13 Nov 2023 00:00:00 GMT");
    EXPECT_EQ(serve(headers).status, 200);
    headers.set("If-Range", "Tue, 14 Nov 2023 22:13:20 GMT");
    EXPECT_EQ(serve(headers).status, 206);
}

TEST(StaticContent, HttpDatesReadUpToTheClocksLastSecond) {
    const auto epoch = std::chrono::system_clock::time_point();
    struct DateCase {
        const char* text;
        std::optional<std::chrono::system_clock::time_point> time;
    };
    // The first three texts are the three date forms of HTTP for one moment, the two-digit year 23
    // being read as 2023. The others stand at the limits of a signed 64-bit count of nanoseconds,
    // which holds 9223372036 whole seconds on either side of the epoch. One second further must
    // give nullopt and not a wrapped time.
    for (const DateCase& c : {
             DateCase{"Tue, 14 Nov 2023 22:13:20 GMT", modified},
             DateCase{"Tuesday, 14-Nov-23 22:13:20 GMT", modified},
             DateCase{"Tue Nov 14 22:13:20 2023", modified},
             DateCase{"Fri, 11 Apr 2262 23:47:16 GMT", epoch + 9223372036s},
             DateCase{"Fri, 11 Apr 2262 23:47:17 GMT", std::nullopt},
             DateCase{"Fri, 31 Dec 9999 23:59:59 GMT", std::nullopt},
             DateCase{"Tue, 21 Sep 1677 00:12:44 GMT", epoch - 9223372036s},
             DateCase{"Tue, 21 Sep 1677 00:12:43 GMT", std::nullopt},
         }) {
        EXPECT_EQ(parseHttpDate(c.text), c.time) << c.text;
    }
}

}  // namespace
}  // namespace y4::http
