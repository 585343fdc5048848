// The kiosk with the real chromium under a private Xvfb, in process: the booth's routes serve
// on the fixed port, and the test watches the start-up slot the page confirms through.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "display/edge_supervision.h"
#include "guard/booth_address.h"
#include "tests/display/booth_on_port.h"
#include "tests/display/kiosk_test_support.h"
#include "tests/support/temp_home.h"

namespace y4::test {
namespace {

using namespace std::chrono_literals;

class KioskWithChromium : public ::testing::Test {
  protected:
    void SetUp() override {
        home_.applyToThisProcess();
        ASSERT_FALSE(x_.display().empty()) << "Xvfb could not be started";
        ::setenv("DISPLAY", x_.display().c_str(), 1);
        ::setenv("Y4_KIOSK_BROWSER", recordingBrowser().c_str(), 1);
        ::setenv("NO_AT_BRIDGE", "1", 1);
        booth_ = std::make_unique<BoothOnItsPort>(home_.folders());
    }

    void TearDown() override {
        quit_.raise();
        if (kiosk_.joinable()) {
            kiosk_.join();
        }
        // Whatever a failed test left running dies here, before its home is removed.
        killProcessesUsing(home_.root());
        booth_.reset();
        ::unsetenv("DISPLAY");
        ::unsetenv("Y4_KIOSK_BROWSER");
        ::unsetenv("NO_AT_BRIDGE");
    }

    // Chromium shows its switches in another order in /proc; this stand-in named like it
    // writes down the command line it was given and then becomes the real chromium.
    std::string recordingBrowser() {
        std::filesystem::create_directories(home_.root() / "bin");
        auto script = home_.root() / "bin" / "chromium";
        std::ofstream(script) << "#!/bin/sh\n"
                                 "printf '%s\\n' \"$0\" \"$@\" > \"$(dirname \"$0\")/arguments\"\n"
                                 "exec chromium \"$@\"\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        return script.string();
    }

    std::vector<std::string> recordedArguments() {
        std::ifstream file(home_.root() / "bin" / "arguments");
        std::vector<std::string> lines;
        for (std::string line; std::getline(file, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    void startKiosk() {
        kiosk_ = std::jthread([this] {
            result_ = runEdgeKioskWith(booth_->pageAddress(), quit_,
                                       edgeKioskSystem(BoothSettings::fromEnvironment()),
                                       currentEdgeStartup());
        });
    }

    // The launch now running once the page has confirmed it.
    std::shared_ptr<edgeStartup> confirmedLaunch(const std::string& notId = "") {
        std::shared_ptr<edgeStartup> launch;
        eventually(
            [&] {
                launch = currentEdgeStartup().current();
                return launch && launch->id != notId && launch->rendered.load();
            },
            40s);
        return launch && launch->id != notId && launch->rendered.load() ? launch : nullptr;
    }

    TempHome home_;
    Xvfb x_;
    std::unique_ptr<BoothOnItsPort> booth_;
    QuitSignal quit_;
    Result<> result_;
    std::jthread kiosk_;
};

TEST_F(KioskWithChromium, ThePageConfirmsEachLaunchAndAKilledBrowserComesBack) {
    startKiosk();
    auto first = confirmedLaunch();
    ASSERT_NE(first, nullptr) << "the page never confirmed the first launch";
    auto browser = kioskBrowserIn(home_.root());
    ASSERT_TRUE(browser.has_value());
    EXPECT_EQ(startupIdOf(*browser), first->id);
    EXPECT_EQ(std::string(pageAddressPrefix) + tokenOf(*browser), booth_->pageAddress());
    EXPECT_EQ(browser->group, browser->pid) << "the browser leads a process group of its own";

    // The command line: the kiosk switches in their order, then what Linux needs.
    const std::string profile = (home_.dataDir() / "Y4 Ruzuvar" / "EdgeKiosk").string();
    std::vector<std::string> expected = {
        (home_.root() / "bin" / "chromium").string(),
        "--kiosk",
        "http://127.0.0.1:41876/?y4edge=" + first->id + "#" + tokenOf(*browser),
        "--edge-kiosk-type=fullscreen",
        "--no-first-run",
        "--disable-background-mode",
        "--disable-gpu",
        "--user-data-dir=" + profile};
    if (::geteuid() == 0) {
        expected.push_back("--no-sandbox");
    }
    expected.push_back("--window-position=0,0");
    expected.push_back("--window-size=1281,801");
    EXPECT_EQ(recordedArguments(), expected);
    EXPECT_TRUE(std::filesystem::is_directory(profile));
    EXPECT_EQ(std::filesystem::status(profile).permissions(), std::filesystem::perms::owner_all);

    std::optional<std::string> title;
    EXPECT_TRUE(eventually(
        [&] {
            return (title = windowTitleOf(x_.display(), browser->pid)) &&
                   title->find("Y4 Ruzodir") != std::string::npos;
        },
        10s))
        << title.value_or("(no window)");

    // Ending every process of the browser brings a new launch with a new id.
    ASSERT_EQ(::kill(-browser->group, SIGKILL), 0);
    auto second = confirmedLaunch(first->id);
    ASSERT_NE(second, nullptr) << "no confirmed launch after the browser was killed";
    EXPECT_NE(second->id, first->id);
    auto next = kioskBrowserIn(home_.root());
    ASSERT_TRUE(next.has_value());
    EXPECT_NE(next->group, browser->group);
    EXPECT_TRUE(processGroup(browser->group).empty());

    // The quit signal ends the kiosk and, before it returns, every process of the launch.
    quit_.raise();
    kiosk_.join();
    EXPECT_TRUE(result_.has_value()) << result_.error().message;
    EXPECT_TRUE(processGroup(next->group).empty());
    EXPECT_EQ(currentEdgeStartup().current(), nullptr);
}

TEST_F(KioskWithChromium, ALostDisplayEndsTheKioskWithItsErrorAndTheProcessLivesOn) {
    startKiosk();
    ASSERT_NE(confirmedLaunch(), nullptr) << "the page never confirmed the first launch";
    // The browser goes with the display, and no later launch can show a window.
    x_.stop();
    kiosk_.join();
    ASSERT_FALSE(result_.has_value());
    EXPECT_EQ(result_.error().message, edge_text::closedThreeTimes);
    EXPECT_FALSE(kioskBrowserIn(home_.root()).has_value());
}

}  // namespace
}  // namespace y4::test
