// The real executable with "--edge-kiosk": the real chromium under a private Xvfb.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>

#include "platform/platform_texts.h"
#include "tests/display/kiosk_test_support.h"
#include "tests/support/booth_process.h"

namespace y4::test {
namespace {

using namespace std::chrono_literals;

// The id travels in the query and the headers come wholly from the caller, so a test can leave out
// the token or send a foreign origin.
ClientResponse edgeReady(const BoothProcess& booth, const std::string& id,
                         std::vector<std::pair<std::string, std::string>> headers,
                         const std::string& method = "POST") {
    return booth.send({.method = method,
                       .target = "/api/edge-ready?y4edge=" + id,
                       .headers = std::move(headers)});
}

// 409 means that the request itself was acceptable but its id belongs to no current launch; 403
// means that the request was refused as such.
TEST(EdgeKioskBooth, WithoutARunningLaunchTheHandshakeIsRefused) {
    BoothProcess booth;  // no display: the page address goes to standard output
    auto refused = edgeReady(booth, "ABCDEFGHIJKLMNOPQRSTUVWXYZ", commandHeaders(booth.token()));
    EXPECT_EQ(refused.status, 409);
    EXPECT_EQ(refused.body, "Ogiltig uppstart.\n");
    // The token is right and the id is as unknown as before, yet the answer is 403, so the origin
    // is judged before the id. localhost is a foreign origin even on the right port.
    auto foreign = edgeReady(booth, "ABCDEFGHIJKLMNOPQRSTUVWXYZ",
                             {{"Origin", "http://localhost:41876"}, {"X-Y4-Token", booth.token()}});
    EXPECT_EQ(foreign.status, 403);
    EXPECT_EQ(foreign.body, "Otillåten begäran.\n");
    EXPECT_EQ(booth.terminate(), 0);
}

TEST(EdgeKioskBooth, ABrowserSettingNamingNoExecutableStopsTheBoothWithTheMissingText) {
    TempHome files;
    const auto notExecutable = files.root() / "msedge";
    std::ofstream(notExecutable) << "#!/bin/sh\n";
    for (std::string setting : {(files.root() / "missing").string(), notExecutable.string(),
                                files.root().string(), std::string("y4-no-such-browser")}) {
        BoothProcess booth({.arguments = {"--edge-kiosk"},
                            .environment = {"Y4_DISPLAY=window", "Y4_KIOSK_BROWSER=" + setting},
                            .waitForAddress = false});
        auto code = booth.waitForExit(60s);
        ASSERT_TRUE(code.has_value()) << setting;
        EXPECT_EQ(*code, 1) << setting;
        EXPECT_EQ(booth.errorOutput(),
                  "Y4 Ruzodir: " + std::string(platformTexts.kioskNotFound) + "\n")
            << setting;
    }
}

// Ends whatever the booth's browser left behind, also when the test failed half-way.
class BrowserCleanup {
  public:
    // Keeps its own copy of the path. Declared after the booth, the object is destroyed before it,
    // so the search runs while the home folder still exists.
    explicit BrowserCleanup(std::filesystem::path home) : home_(std::move(home)) {}
    ~BrowserCleanup() { killProcessesUsing(home_); }

  private:
    std::filesystem::path home_;
};

// Follows one booth through two launches: the token stays the same for the whole run, while each
// launch gets its own startup id and the earlier id stops working.
TEST(EdgeKioskBooth, ShowsThePageInTheBrowserAndStartsItAgainWhenItIsKilled) {
    // Declared first and so destroyed last: the screen outlives the booth and the browser on it.
    Xvfb x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb could not be started";
    BoothProcess booth({.arguments = {"--edge-kiosk"},
                        .environment = {"DISPLAY=" + x.display(), "Y4_DISPLAY=window",
                                        "Y4_KIOSK_BROWSER=chromium", "NO_AT_BRIDGE=1"},
                        .waitForAddress = false});
    BrowserCleanup cleanup(booth.home().root());

    auto browser = waitForKioskBrowser(booth.home().root(), 30s);
    ASSERT_TRUE(browser.has_value()) << booth.errorOutput();
    // The browser is a direct child of the booth, so its parent's id serves below to look for
    // other children.
    const pid_t boothPid = browser->parent;
    std::optional<std::string> title;
    EXPECT_TRUE(eventually(
        [&] {
            // The title is stored on each try, so a failure message can show the last one seen. No
            // window yet gives an empty optional and another try.
            return (title = windowTitleOf(x.display(), browser->pid)) &&
                   title->find("Y4 Ruzodir") != std::string::npos;
        },
        30s))
        << title.value_or("(no window)");

    // The booth's window child is never started.
    auto windowChildren = processesWhere(
        [](const ProcessInfo& p, const void* parent) {
            // The filter captures nothing and gets the booth's process id through the untyped
            // pointer, which must point to a pid_t.
            return p.parent == *static_cast<const pid_t*>(parent) &&
                   std::find(p.arguments.begin(), p.arguments.end(), "--y4-embedded-window") !=
                       p.arguments.end();
        },
        &boothPid);
    EXPECT_TRUE(windowChildren.empty());

    const std::string token = tokenOf(*browser);
    const std::string first = startupIdOf(*browser);
    // Both values are used in the requests below, so the test stops here if either has the wrong
    // length.
    ASSERT_EQ(first.size(), 26u);
    ASSERT_EQ(token.size(), 43u);

    struct Refused {
        const char* name;
        std::string method;
        std::vector<std::pair<std::string, std::string>> headers;
    };
    // All three requests carry the id of the running launch, so the refusal comes from the token,
    // the origin or the method. The GET has complete headers and still gets 403.
    for (const Refused& r : std::vector<Refused>{
             {"no token", "POST", {{"Origin", "http://127.0.0.1:41876"}}},
             {"foreign origin", "POST", {{"Origin", "http://example.com"}, {"X-Y4-Token", token}}},
             {"GET", "GET", commandHeaders(token)}}) {
        auto answer = edgeReady(booth, first, r.headers, r.method);
        EXPECT_EQ(answer.status, 403) << r.name;
        EXPECT_EQ(answer.body, "Otillåten begäran.\n") << r.name;
    }
    // The same id is accepted after three refusals, so a refused request does not use up the
    // launch.
    EXPECT_EQ(edgeReady(booth, first, commandHeaders(token)).status, 204);

    // Ending the browser's processes brings a new launch with a new id.
    ASSERT_EQ(::kill(-browser->group, SIGKILL), 0);
    // The old group is passed along so that a remainder of the killed browser is not taken for the
    // new launch.
    auto next = waitForKioskBrowser(booth.home().root(), 30s, browser->group);
    ASSERT_TRUE(next.has_value());
    const std::string second = startupIdOf(*next);
    EXPECT_EQ(second.size(), 26u);
    EXPECT_NE(second, first);
    EXPECT_EQ(tokenOf(*next), token);
    // The token is still valid here, so the 409 is due to the outdated id alone.
    auto earlier = edgeReady(booth, first, commandHeaders(token));
    EXPECT_EQ(earlier.status, 409);
    EXPECT_EQ(earlier.body, "Ogiltig uppstart.\n");
    EXPECT_EQ(edgeReady(booth, second, commandHeaders(token)).status, 204);

    // The booth's orderly end takes every process of the launch with it.
    EXPECT_EQ(booth.terminate(60s), 0);
    EXPECT_TRUE(processGroup(next->group).empty());
    // A killed browser and its restart leave nothing on standard error.
    EXPECT_EQ(booth.errorOutput(), "");
}

// A booth on `display` whose window cannot start: its data folder's place (in `files`) is taken
// by a file, while the kiosk's profile beside it can still be made. `kioskBrowser` is the
// kiosk's browser setting.
BoothProcess::Options boothWhoseWindowFails(const std::string& display, const TempHome& files,
                                            const std::string& kioskBrowser) {
    // There is no "--edge-kiosk" among the options, so the booth tries its window first. The
    // options hold plain paths, and `files` must therefore outlive the booth started with them.
    const auto data = files.root() / "data";
    std::filesystem::create_directories(data / "Y4 Ruzuvar");
    // The unnamed stream closes at the end of this statement, so the file is in place before a
    // booth can start.
    std::ofstream(data / "Y4 Ruzuvar" / "WebView") << "not a folder";
    return {.environment = {"DISPLAY=" + display, "Y4_DISPLAY=window", "NO_AT_BRIDGE=1",
                            "Y4_KIOSK_BROWSER=" + kioskBrowser, "XDG_DATA_HOME=" + data.string()},
            .waitForAddress = false};
}

TEST(EdgeKioskBooth, AFailingBoothWindowFallsBackToTheKiosk) {
    Xvfb x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb could not be started";
    TempHome files;
    BoothProcess booth(boothWhoseWindowFails(x.display(), files, "chromium"));
    BrowserCleanup cleanup(files.root());

    // A window child that hangs instead of failing is given up after 30 s; the kiosk's browser
    // then starts, slowly on a busy machine.
    auto browser = waitForKioskBrowser(files.root(), 120s);
    ASSERT_TRUE(browser.has_value())
        << booth.errorOutput() << describeProcessesUnder(booth.pid()) << stacksOf(booth.pid());
    EXPECT_EQ(startupIdOf(*browser).size(), 26u);
    EXPECT_EQ(booth.terminate(60s), 0);
    EXPECT_TRUE(processGroup(browser->group).empty());
}

TEST(EdgeKioskBooth, WhenWindowAndKioskBothFailTheBoothEndsWithBothTexts) {
    Xvfb x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb could not be started";
    TempHome files;
    BoothProcess booth(
        boothWhoseWindowFails(x.display(), files, (files.root() / "missing").string()));
    // The text goes to standard error, and to a dialog on the screen that waits for its OK:
    // a termination request then ends the booth with its failure's code.
    const std::string kioskPart =
        std::string(platformTexts.displayKioskPart) + std::string(platformTexts.kioskNotFound);
    ASSERT_TRUE(booth.waitForErrorOutput(kioskPart.substr(1), 60s)) << booth.errorOutput();
    EXPECT_EQ(booth.terminate(), 1);
    const std::string output = booth.errorOutput();
    EXPECT_TRUE(output.starts_with("Y4 Ruzodir: Kunde inte visa fotobåset.\n\nInbyggt fönster: "))
        << output;
    EXPECT_TRUE(output.ends_with(kioskPart + "\n")) << output;
}

}  // namespace
}  // namespace y4::test
