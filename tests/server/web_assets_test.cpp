/*
 * Checks two pure lookups without starting a server: the content type derived from a request path,
 * and whether the command line asks for the kiosk switch. The cases pin down what is refused as
 * well as what matches, so loosening either lookup fails here.
 */
#include <gtest/gtest.h>

#include "server/command_line.h"
#include "server/web_assets.h"

namespace y4 {
namespace {

TEST(PageContentType, FollowsTheExtensionTable) {
    EXPECT_EQ(pageContentType("/").value_or(""), "text/html; charset=utf-8");
    EXPECT_EQ(pageContentType("/index.html").value_or(""), "text/html; charset=utf-8");
    EXPECT_EQ(pageContentType("/style.css").value_or(""), "text/css; charset=utf-8");
    EXPECT_EQ(pageContentType("/app.js").value_or(""), "text/javascript; charset=utf-8");
    EXPECT_EQ(pageContentType("/logo.svg").value_or(""), "image/svg+xml");
    EXPECT_EQ(pageContentType("/studio-print.webp").value_or(""), "image/webp");
    // With two dots in the name, the last one decides: "a.b.ttf" counts as "ttf".
    EXPECT_EQ(pageContentType("/fonts/a.b.ttf").value_or(""), "font/ttf");
    EXPECT_EQ(pageContentType("/OFL.txt").value_or(""), "text/plain; charset=utf-8");
    // A dot in a folder name is no extension, so this path has no type.
    EXPECT_FALSE(pageContentType("/dir.css/README").has_value());
    EXPECT_FALSE(pageContentType("/x.JS").has_value());
}

TEST(EdgeKioskSwitch, CountsOnlyAsTheOneExactArgument) {
    const char* alone[] = {"y4-ruzuvar", "--edge-kiosk"};
    const char* none[] = {"y4-ruzuvar"};
    const char* withMore[] = {"y4-ruzuvar", "--edge-kiosk", "x"};
    const char* otherCase[] = {"y4-ruzuvar", "--Edge-Kiosk"};
    // The switch is present but second, so its position counts too.
    const char* afterOther[] = {"y4-ruzuvar", "x", "--edge-kiosk"};
    EXPECT_TRUE(edgeKioskRequested(2, alone));
    EXPECT_FALSE(edgeKioskRequested(1, none));
    EXPECT_FALSE(edgeKioskRequested(3, withMore));
    EXPECT_FALSE(edgeKioskRequested(2, otherCase));
    EXPECT_FALSE(edgeKioskRequested(3, afterOther));
}

}  // namespace
}  // namespace y4
