// The real window child on a private X server, showing pages of the test's own from the
// booth's address.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <filesystem>

#include "platform/platform_texts.h"
#include "tests/display/x_session.h"
#include "tests/support/booth_process.h"

namespace y4::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string address = "http://127.0.0.1:41876/#token123";
constexpr std::uint32_t plum = 0x360034;

// Waits until the screen at (x, y) satisfies `wanted`; the colour seen last.
template <typename Wanted>
std::uint32_t waitForPixel(XClient& screen, int x, int y, Wanted wanted,
                           std::chrono::milliseconds limit) {
    auto until = Clock::now() + limit;
    std::uint32_t seen = screen.pixel(x, y);
    while (!wanted(seen) && Clock::now() < until) {
        std::this_thread::sleep_for(50ms);
        seen = screen.pixel(x, y);
    }
    return seen;
}

// Waits until `done` holds; whether it does.
template <typename Done>
bool waitUntil(Done done, std::chrono::milliseconds limit) {
    auto until = Clock::now() + limit;
    while (!done() && Clock::now() < until) {
        std::this_thread::sleep_for(50ms);
    }
    return done();
}

// X server and page server of one test; skipped where there is no Xvfb.
class BoothWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (x_.display().empty()) {
            GTEST_SKIP() << "no Xvfb";
        }
    }
    void serve(std::function<std::string(int)> page) {
        pages_.emplace(std::move(page));
        ASSERT_TRUE(pages_->serving()) << "127.0.0.1:41876 is taken";
    }
    WindowChildRun& start(std::vector<std::string> environment = {},
                          const std::string& theme = "") {
        child_.emplace(x_.display(), std::move(environment), theme);
        EXPECT_TRUE(child_->sendLine(address));
        return *child_;
    }
    // Starts the child and waits until it reports the page ready; the child is then child_.
    void startReady(std::vector<std::string> environment = {}, const std::string& theme = "") {
        WindowChildRun& child = start(std::move(environment), theme);
        ASSERT_TRUE(child.waitForOutput("Y4-READY\n", 20s)) << child.errors();
    }

    LeftoverProcessReaper reaper_;
    XvfbServer x_;
    std::optional<PageServer> pages_;
    std::optional<WindowChildRun> child_;
};

TEST_F(BoothWindowTest, ShowsAReadyPageAndClosesWhenItsInputEnds) {
    ASSERT_NO_FATAL_FAILURE(
        serve([](int) { return testPage(reportAfter("y4-booth-ready", 300)); }));
    ASSERT_NO_FATAL_FAILURE(startReady());
    WindowChildRun& child = *child_;
    EXPECT_EQ(child.output(), "Y4-READY\n");

    XClient x(x_.display());
    ASSERT_TRUE(x.connected());
    auto window = x.findWindow("Y4 Ruzodir");
    ASSERT_TRUE(window.has_value());
    XClient::Area area = x.area(*window);
    EXPECT_EQ(area.x, 0);
    EXPECT_EQ(area.y, 0);
    EXPECT_EQ(area.width, 1280);
    EXPECT_EQ(area.height, 800);
    // The loading label is gone: the page's white body shows below its plum header.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(x.pixel(640, 9), plum);
    EXPECT_EQ(x.pixel(640, 500), 0xFFFFFFu);

    // A plum header gives no verdict: the window outlives the probe's eight ticks.
    EXPECT_FALSE(child.waitForExit(6s).has_value()) << child.errors();
    EXPECT_EQ(pages_->pageLoads(), 1);

    auto closing = Clock::now();
    child.closeInput();
    EXPECT_EQ(child.waitForExit(5s), 0) << child.errors();
    EXPECT_LT(Clock::now() - closing, 3500ms);
}

// A window that cannot close in time (here its X server hangs) still lets the child end with
// 0, 3 s after its input ended.
TEST_F(BoothWindowTest, AWindowThatCannotCloseIsCutShortAfterThreeSeconds) {
    ASSERT_NO_FATAL_FAILURE(
        serve([](int) { return testPage(reportAfter("y4-booth-ready", 300)); }));
    ASSERT_NO_FATAL_FAILURE(startReady());
    WindowChildRun& child = *child_;
    x_.freeze();
    auto closing = Clock::now();
    child.closeInput();
    auto code = child.waitForExit(10s);
    auto took = Clock::now() - closing;
    x_.resume();
    EXPECT_EQ(code, 0) << child.errors();
    EXPECT_GE(took, 2900ms);
    EXPECT_LT(took, 6s);
}

TEST_F(BoothWindowTest, ReloadsOnceAfterALoadError) {
    ASSERT_NO_FATAL_FAILURE(serve([](int load) {
        return testPage(load == 1 ? reportAfter("y4-booth-load-error", 2000)
                                  : reportAfter("y4-booth-ready", 2000));
    }));
    auto started = Clock::now();
    ASSERT_NO_FATAL_FAILURE(startReady());
    WindowChildRun& child = *child_;
    EXPECT_GE(Clock::now() - started, 4s);
    EXPECT_EQ(pages_->pageLoads(), 2);
    // Ready after the reload: neither timer nor a second reload follows.
    EXPECT_FALSE(child.waitForExit(12s).has_value()) << child.errors();
    EXPECT_EQ(pages_->pageLoads(), 2);
    child.closeInput();
    EXPECT_EQ(child.waitForExit(5s), 0);
}

TEST_F(BoothWindowTest, GivesUpWhenThePageNeverReports) {
    ASSERT_NO_FATAL_FAILURE(serve([](int) { return testPage(""); }));
    auto started = Clock::now();
    WindowChildRun& child = start();
    XClient x(x_.display());
    ASSERT_TRUE(x.connected());
    // The child's limits count from its first load, which its own start may delay on a busy
    // machine; the request may reach this server late too.
    ASSERT_TRUE(waitUntil([&] { return pages_->pageLoads() >= 1; }, 30s)) << child.errors();
    auto firstLoad = Clock::now();
    // Loading: the plum cover over the whole window.
    EXPECT_EQ(waitForPixel(
                  x, 640, 700, [](auto seen) { return seen == plum; }, 5s),
              plum);
    EXPECT_EQ(pages_->pageLoads(), 1);
    auto code = child.waitForExit(20s);
    auto ended = Clock::now();
    EXPECT_EQ(code, 1);
    EXPECT_EQ(child.errors(), std::string(platformTexts.windowSilentAfterReload) + "\n");
    EXPECT_EQ(child.output(), "");
    EXPECT_EQ(pages_->pageLoads(), 2);
    // Both limits ran: 8.5 s before the reload, 7 s after.
    EXPECT_GE(ended - started, 15500ms);
    EXPECT_LT(ended - firstLoad, 20s);
}

TEST_F(BoothWindowTest, AWhiteWindowIsTheWhiteVerdict) {
    ASSERT_NO_FATAL_FAILURE(
        serve([](int) { return testPage(reportAfter("y4-booth-ready", 200), true); }));
    ASSERT_NO_FATAL_FAILURE(startReady());
    WindowChildRun& child = *child_;
    auto ready = Clock::now();
    EXPECT_EQ(child.waitForExit(10s), 1);
    auto took = Clock::now() - ready;
    EXPECT_EQ(child.errors(), std::string(platformTexts.windowWhite) + "\n");
    // Three readings at 650 ms intervals.
    EXPECT_GE(took, 1800ms);
    EXPECT_LT(took, 4s);
}

TEST_F(BoothWindowTest, AHighContrastThemeIsNeverProbed) {
    ASSERT_NO_FATAL_FAILURE(
        serve([](int) { return testPage(reportAfter("y4-booth-ready", 200), true); }));
    ASSERT_NO_FATAL_FAILURE(startReady({}, "HighContrast"));
    WindowChildRun& child = *child_;
    // White, but no verdict: the probe never started.
    EXPECT_FALSE(child.waitForExit(6s).has_value()) << child.errors();
    child.closeInput();
    EXPECT_EQ(child.waitForExit(5s), 0);
}

TEST_F(BoothWindowTest, TheBoothPageGetsTheCameraAndNothingElse) {
    const std::string script =
        "const ask = (what, constraints) => navigator.mediaDevices.getUserMedia(constraints)"
        ".then((s) => { s.getTracks().forEach((t) => t.stop()); return log(what + ':ok'); },"
        " (e) => log(what + ':' + e.name));\n"
        "ask('camera', { video: true }).then(() => ask('microphone', { audio: true }))"
        ".then(() => ask('screen', { video: true, audio: true }))"
        ".then(() => window.chrome.webview.postMessage('y4-booth-ready'));";
    ASSERT_NO_FATAL_FAILURE(serve([&](int) { return testPage(script); }));
    ASSERT_NO_FATAL_FAILURE(startReady({"Y4_WINDOW_MOCK_CAMERA=1"}));
    WindowChildRun& child = *child_;
    ASSERT_TRUE(pages_->waitForLog("camera:ok", 30s));
    EXPECT_TRUE(pages_->waitForLog("microphone:NotAllowedError", 30s));
    EXPECT_TRUE(pages_->waitForLog("screen:NotAllowedError", 30s));
    child.closeInput();
    EXPECT_EQ(child.waitForExit(5s), 0);
}

TEST_F(BoothWindowTest, TheWindowFollowsTheScreenSize) {
    ASSERT_NO_FATAL_FAILURE(
        serve([](int) { return testPage(reportAfter("y4-booth-ready", 200)); }));
    ASSERT_NO_FATAL_FAILURE(startReady());
    WindowChildRun& child = *child_;
    XClient x(x_.display());
    ASSERT_TRUE(x.connected());
    auto window = x.findWindow("Y4 Ruzodir");
    ASSERT_TRUE(window.has_value());
    auto covers = [&](int width, int height) {
        XClient::Area area;
        for (auto until = Clock::now() + 10s; Clock::now() < until;) {
            area = x.area(*window);
            if (area.x == 0 && area.y == 0 && area.width == width && area.height == height) {
                return true;
            }
            std::this_thread::sleep_for(50ms);
        }
        ADD_FAILURE() << area.x << "," << area.y << " " << area.width << "x" << area.height;
        return false;
    };
    ASSERT_TRUE(covers(1280, 800));
    for (auto [width, height] : {std::pair{1024, 768}, std::pair{1280, 800}}) {
        ASSERT_TRUE(x.resizeScreen(width, height)) << width << "x" << height;
        EXPECT_TRUE(covers(width, height)) << width << "x" << height;
        // The page fills the new size: once repainted, its plum header band runs to the right
        // edge.
        auto isPlum = [](std::uint32_t c) { return c == plum; };
        EXPECT_EQ(waitForPixel(x, width - 5, 9, isPlum, 10s), plum) << width << "x" << height;
    }
    child.closeInput();
    EXPECT_EQ(child.waitForExit(5s), 0);
}

TEST_F(BoothWindowTest, ARightClickOpensNoMenu) {
    ASSERT_NO_FATAL_FAILURE(serve([](int) {
        return testPage("document.addEventListener('contextmenu', () => log('contextmenu'));" +
                        reportAfter("y4-booth-ready", 200));
    }));
    ASSERT_NO_FATAL_FAILURE(startReady());
    WindowChildRun& child = *child_;
    XClient x(x_.display());
    ASSERT_TRUE(x.connected());
    int shown = x.shownWindows();
    // On the page's header and on its body: the page hears the click, no menu appears.
    for (int y : {60, 400}) {
        pages_->clearLog();
        x.click(640, y, 3);
        ASSERT_TRUE(pages_->waitForLog("contextmenu", 30s)) << y;
        std::this_thread::sleep_for(700ms);
        EXPECT_EQ(x.shownWindows(), shown) << y;
    }
    child.closeInput();
    EXPECT_EQ(child.waitForExit(5s), 0);
}

// Without acceleration the engine composites nothing itself, and so offers no 3D transforms.
TEST_F(BoothWindowTest, TheDisableGpuArgumentTurnsAccelerationOff) {
    ASSERT_NO_FATAL_FAILURE(serve([](int) {
        return testPage("log('3d:' + matchMedia('(-webkit-transform-3d)').matches);" +
                        reportAfter("y4-booth-ready", 200));
    }));
    XClient screen(x_.display());  // keeps the X server, which ends with its last client
    struct Case {
        std::string arguments;
        std::string expected;
    };
    for (const Case& c : std::vector<Case>{{"--disable-gpu", "3d:false"},
                                           {"--lang=sv --disable-gpu", "3d:false"},
                                           {"--lang=sv", "3d:true"}}) {
        pages_->clearLog();
        ASSERT_NO_FATAL_FAILURE(
            startReady({"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS=" + c.arguments}));
        WindowChildRun& child = *child_;
        EXPECT_TRUE(pages_->waitForLog(c.expected, 30s)) << c.arguments;
        child.closeInput();
        EXPECT_EQ(child.waitForExit(5s), 0);
        child_.reset();
    }
}

TEST_F(BoothWindowTest, KeysAndCloseRequestsNeverLeaveTheBooth) {
    ASSERT_NO_FATAL_FAILURE(
        serve([](int) { return testPage(reportAfter("y4-booth-ready", 2500)); }));
    WindowChildRun& child = start();
    XClient x(x_.display());
    ASSERT_TRUE(x.connected());
    std::optional<unsigned long> window;
    for (auto until = Clock::now() + 30s; !window && Clock::now() < until;) {
        std::this_thread::sleep_for(50ms);
        window = x.findWindow("Y4 Ruzodir");
    }
    ASSERT_TRUE(window.has_value());
    // While loading, Alt+F4 and a close request do nothing.
    std::this_thread::sleep_for(800ms);
    x.pressKey(XK_F4, {XK_Alt_L});
    x.requestClose(*window);
    ASSERT_TRUE(child.waitForOutput("Y4-READY\n", 20s)) << child.errors();
    EXPECT_FALSE(pages_->waitForLog("admin", 500ms));

    // Keys that reach the page, and keys the window keeps for itself.
    x.pressKey(XK_a);
    x.pressKey(XK_F4, {XK_Control_L});
    x.pressKey(XK_r, {XK_Control_L});
    x.pressKey(XK_F5);
    x.pressKey(XK_F11);
    x.pressKey(XK_F12);
    x.pressKey(XK_p, {XK_Control_L});
    x.pressKey(XK_b);
    ASSERT_TRUE(pages_->waitForLog("key:b", 30s));
    std::vector<std::string> keys;
    for (const auto& entry : pages_->log()) {
        bool modifier = entry.ends_with("Control") || entry.ends_with("Alt");
        if (entry.starts_with("key:") && !modifier) {
            keys.push_back(entry);
        }
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"key:a", "key:Ctrl+F4", "key:b"}));
    EXPECT_FALSE(pages_->waitForLog("admin", 300ms));

    // Once ready: Alt+F4, Ctrl+W and the close request each ask for the administrator.
    auto admins = [&] {
        int count = 0;
        for (const auto& entry : pages_->log()) {
            count += entry == "admin";
        }
        return count;
    };
    x.pressKey(XK_F4, {XK_Alt_L});
    ASSERT_TRUE(pages_->waitForLog("admin", 30s));
    x.pressKey(XK_w, {XK_Control_L});
    for (int i = 0; i < 100 && admins() < 2; ++i) {
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(admins(), 2);
    x.requestClose(*window);
    for (int i = 0; i < 100 && admins() < 3; ++i) {
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(admins(), 3);
    EXPECT_TRUE(x.findWindow("Y4 Ruzodir").has_value());
    EXPECT_FALSE(child.ended());
    child.closeInput();
    EXPECT_EQ(child.waitForExit(5s), 0);
}

TEST(WindowChildAddress, RefusesAMissingOrForeignAddress) {
    LeftoverProcessReaper reaper;
    XvfbServer x;
    if (x.display().empty()) {
        GTEST_SKIP() << "no Xvfb";
    }
    struct Case {
        std::optional<std::string> line;  // none: input closed at once
        std::string expected;
    };
    const std::vector<Case> cases = {
        {std::nullopt, "Fotofönstrets startadress saknas.\n"},
        {"http://127.0.0.1:41876/", "Fotofönstret fick en ogiltig adress.\n"},
        {"http://127.0.0.1:41876/?x=1#t", "Fotofönstret fick en ogiltig adress.\n"},
        {"http://localhost:41876/#t", "Fotofönstret fick en ogiltig adress.\n"},
        {"https://127.0.0.1:41876/#t", "Fotofönstret fick en ogiltig adress.\n"},
    };
    for (const Case& c : cases) {
        WindowChildRun child(x.display());
        if (c.line) {
            child.sendLine(*c.line);
        } else {
            child.closeInput();
        }
        EXPECT_EQ(child.waitForExit(10s), 1) << c.line.value_or("(closed)");
        EXPECT_EQ(child.errors(), c.expected) << c.line.value_or("(closed)");
        EXPECT_EQ(child.output(), "");
    }
}

}  // namespace
}  // namespace y4::test

namespace y4::test {
namespace {

// How light a colour is: the sum of its three components.
int lightness(std::uint32_t rgb) {
    return static_cast<int>(((rgb >> 16) & 0xFF) + ((rgb >> 8) & 0xFF) + (rgb & 0xFF));
}

// A point in the booth page's light margin, beside any dialog: plum under the loading cover,
// black before the window is painted.
constexpr int marginX = 10;
constexpr int marginY = 400;
bool light(std::uint32_t rgb) {
    return lightness(rgb) > 3 * 200;
}

// The booth under a private X server and session bus, with the window as its display; skipped
// where there is no Xvfb.
class WholeBoothTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (x_.display().empty()) {
            GTEST_SKIP() << "no Xvfb";
        }
    }
    // Starts the booth and waits until its window is on screen; then booth_ and screen_ hold
    // them.
    void startBoothWithWindow() {
        booth_.emplace(BoothProcess::Options{
            .environment = {"DISPLAY=" + x_.display(), "Y4_DISPLAY=window", "NO_AT_BRIDGE=1",
                            "DBUS_SESSION_BUS_ADDRESS=" + bus_.address()},
            .waitForAddress = false});
        screen_.emplace(x_.display());
        ASSERT_TRUE(waitForWindow().has_value()) << booth_->errorOutput();
    }
    // The same, and waits until the page shows: the plum loading cover has gone.
    void startBoothWithPage() {
        ASSERT_NO_FATAL_FAILURE(startBoothWithWindow());
        ASSERT_TRUE(light(waitForPixel(*screen_, marginX, marginY, light, 60s)))
            << booth_->errorOutput();
    }
    // Limits here are generous: the booth's own limits decide, and a loaded machine may take
    // many seconds to start a web view.
    std::optional<unsigned long> waitForWindow() {
        auto until = Clock::now() + 60s;
        std::optional<unsigned long> window = screen_->findWindow("Y4 Ruzodir");
        while (!window && Clock::now() < until) {
            std::this_thread::sleep_for(50ms);
            window = screen_->findWindow("Y4 Ruzodir");
        }
        return window;
    }
    // The X server may take a moment to drop the windows of a client that has just ended.
    bool windowGone() {
        auto until = Clock::now() + 10s;
        while (screen_->findWindow("Y4 Ruzodir").has_value()) {
            if (Clock::now() >= until) {
                return false;
            }
            std::this_thread::sleep_for(50ms);
        }
        return true;
    }

    LeftoverProcessReaper reaper_;
    XvfbServer x_;
    SessionBus bus_;
    // Declared last, so ended first: the screen client, then the booth.
    std::optional<BoothProcess> booth_;
    std::optional<XClient> screen_;
};

TEST_F(WholeBoothTest, ATerminationRequestWhileLoadingClosesWindowAndBooth) {
    ASSERT_NO_FATAL_FAILURE(startBoothWithWindow());
    // The loading cover: plum all over, once painted.
    auto isPlum = [](std::uint32_t c) { return c == plum; };
    EXPECT_EQ(waitForPixel(*screen_, 640, 700, isPlum, 30s), plum);
    auto asked = Clock::now();
    EXPECT_EQ(booth_->terminate(20s), 0);
    EXPECT_LT(Clock::now() - asked, 5s);
    EXPECT_EQ(booth_->errorOutput(), "");
    EXPECT_TRUE(windowGone());
}

// The page reports itself ready only once all of its modules are in dist/.
bool pageComplete() {
    for (const char* module : {"app.js", "gallery.js", "scenes.js", "lights.js", "demo.js"}) {
        if (!std::filesystem::exists(std::filesystem::path(Y4_SOURCE_DIR) / "dist" / module)) {
            return false;
        }
    }
    return true;
}

TEST_F(WholeBoothTest, ShowsTheReadyPageUntilTheBoothEnds) {
    if (!pageComplete()) {
        GTEST_SKIP() << "the booth page lacks modules it checks before it reports ready";
    }
    ASSERT_NO_FATAL_FAILURE(startBoothWithPage());
    EXPECT_NE(screen_->pixel(640, 600), plum);
    // The window keeps the booth running past the probe and the readiness limit's early part.
    EXPECT_FALSE(booth_->waitForExit(7s).has_value()) << booth_->errorOutput();
    EXPECT_EQ(booth_->send({}).status, 200);
    EXPECT_EQ(booth_->terminate(20s), 0);
    EXPECT_EQ(booth_->errorOutput(), "");
    EXPECT_TRUE(windowGone());
}

TEST_F(WholeBoothTest, TheAdministratorsExitEndsWindowAndBooth) {
    if (!pageComplete()) {
        GTEST_SKIP() << "the booth page lacks modules it checks before it reports ready";
    }
    ASSERT_NO_FATAL_FAILURE(startBoothWithPage());
    XClient& screen = *screen_;

    // The operator works the page with the keyboard alone, as at a booth without a mouse.
    // A modal dialog's backdrop darkens the whole page, the margin too.
    std::this_thread::sleep_for(1s);  // the page settles after its first paint
    const std::uint32_t page = screen.pixel(marginX, marginY);
    auto darkerThan = [](std::uint32_t than) {
        return [than](std::uint32_t c) { return lightness(c) * 4 < lightness(than) * 3; };
    };
    auto lighterThan = [](std::uint32_t than) {
        return [than](std::uint32_t c) { return lightness(c) * 3 > lightness(than) * 4; };
    };
    auto press = [&](unsigned long key, std::vector<unsigned long> modifiers = {}) {
        screen.pressKey(key, modifiers);
        std::this_thread::sleep_for(100ms);
    };

    // Alt+F4 asks for the administrator: the code dialog, its field focused.
    press(XK_F4, {XK_Alt_L});
    std::uint32_t dimmed = waitForPixel(screen, marginX, marginY, darkerThan(page), 20s);
    ASSERT_TRUE(darkerThan(page)(dimmed)) << std::hex << page << " " << dimmed;
    for (unsigned long digit : {XK_9, XK_2, XK_7, XK_4}) {
        press(digit);
    }
    press(XK_Return);
    // Unlocked: the dialog has gone and the settings show, their tab button focused. Next in
    // the page's order: the header's lock button ("Admin" is hidden while unlocked), then
    // "Lås" and "Avsluta fotobåset" at the head of the settings.
    std::uint32_t unlocked = waitForPixel(screen, marginX, marginY, lighterThan(dimmed), 20s);
    ASSERT_TRUE(lighterThan(dimmed)(unlocked)) << std::hex << dimmed << " " << unlocked;
    for (int i = 0; i < 3; ++i) {
        press(XK_Tab);
    }
    press(XK_Return);
    dimmed = waitForPixel(screen, marginX, marginY, darkerThan(unlocked), 20s);
    ASSERT_TRUE(darkerThan(unlocked)(dimmed)) << std::hex << unlocked << " " << dimmed;
    // "Avsluta fotobåset?": "Tillbaka" has the focus, "Avsluta" follows it.
    EXPECT_FALSE(booth_->waitForExit(0ms).has_value()) << booth_->errorOutput();
    press(XK_Tab);
    press(XK_Return);

    EXPECT_EQ(booth_->waitForExit(30s), 0) << booth_->errorOutput();
    EXPECT_EQ(booth_->errorOutput(), "");
    EXPECT_TRUE(windowGone());
}

TEST(WholeBooth, TheChildSwitchWithAnotherArgumentRunsTheBooth) {
    BoothProcess booth({.arguments = {"--y4-embedded-window", "extra"}});
    EXPECT_TRUE(booth.pageAddress().starts_with("http://127.0.0.1:41876/#")) << booth.pageAddress();
    EXPECT_EQ(booth.terminate(), 0);
}

}  // namespace
}  // namespace y4::test
