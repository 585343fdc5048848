// The share listener's handler on its own: which names of the address it answers to.
#include <gtest/gtest.h>

#include "admin/admin.h"
#include "gallery/gallery.h"
#include "share/share_site.h"

namespace y4 {
namespace {

int statusFor(const std::string& listenerHost, std::optional<std::string> sentHost) {
    static AdminAccess admin;
    static const PhotoGallery gallery([] { return Result<std::filesystem::path>(fail("none")); },
                                      admin, "token");
    http::Handler handler = shareSiteHandler(
        listenerHost, [] { return std::string(32, 'k'); }, gallery);
    http::Headers headers;
    if (sentHost) {
        headers.set("Host", *sentHost);
    }
    http::Request request("GET", "/s/dela.css", headers, nullptr);
    return handler(request).status;
}

TEST(ShareSite, AnswersOnlyToTheNameOfItsAddress) {
    EXPECT_EQ(statusFor("192.0.2.1:41877", "192.0.2.1:41877"), 200);
    EXPECT_EQ(statusFor("192.0.2.1:41877", "192.0.2.1"), 404);
    EXPECT_EQ(statusFor("192.0.2.1:41877", "192.0.2.1:41876"), 404);
    EXPECT_EQ(statusFor("192.0.2.1:41877", "fotobas.example:41877"), 404);
    EXPECT_EQ(statusFor("192.0.2.1:41877", std::nullopt), 404);
    // On port 80 a browser sends the address alone.
    EXPECT_EQ(statusFor("192.0.2.1:80", "192.0.2.1"), 200);
    EXPECT_EQ(statusFor("192.0.2.1:80", "192.0.2.1:80"), 200);
    EXPECT_EQ(statusFor("192.0.2.1:80", "192.0.2.10"), 404);
}

}  // namespace
}  // namespace y4
