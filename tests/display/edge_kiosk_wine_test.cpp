// The Windows executable's kiosk under Wine, on a private Xvfb, with the stand-in Edge of the
// Windows tests (tests/windows/edge_standin.cpp) installed where the booth looks for Edge in
// the booth's own Wine prefix. Run by scripts/test-windows.sh, which names the executable
// (Y4_WINE_BOOTH), the prefix template and the stand-in (Y4_WINE_EDGE).
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "tests/display/kiosk_test_support.h"
#include "tests/support/booth_process.h"
#include "tests/support/file_text.h"
#include "tests/support/launch_records.h"

namespace y4::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::string_view noWindowLine =
    "Y4 Ruzodir: Fotofönstret kunde inte visa gästläget. Den här Windows-versionen av fotobåset "
    "har inget inbyggt WebView2-fönster.\n";

// The stand-in Edge in the booth's prefix, in Program Files (x86), and its launch records.
class StandInEdge {
  public:
    explicit StandInEdge(std::vector<std::string> behaviour) : behaviour_(std::move(behaviour)) {}

    // Puts the stand-in in place inside `home`'s prefix (before the booth starts).
    void install(const TempHome& home) {
        const char* program = std::getenv("Y4_WINE_EDGE");
        ASSERT_NE(program, nullptr);
        prefix_ = home.wine()->path();
        folder_ =
            prefix_ / "drive_c" / "Program Files (x86)" / "Microsoft" / "Edge" / "Application";
        home.wine()->install(program, folder_ / "msedge.exe");
        std::ofstream out(folder_ / "standin-behaviour.txt");
        for (const auto& line : behaviour_) {
            out << line << "\n";
        }
    }

    LaunchRecords records() const { return LaunchRecords(folder_ / "launches"); }
    fs::path record(const std::string& id, const char* extension) const {
        return records().record(id, extension);
    }
    // Launch number `n` (from 1), once it has started; "" if it does not come.
    std::string waitForLaunch(std::size_t n, std::chrono::milliseconds limit = 90s) const {
        return records().waitForLaunch(n, limit);
    }
    std::string confirmation(const std::string& id) const {
        return records().confirmation(id, 60s);
    }

    // The page address the booth gave launch `id`: its token after '#'.
    std::string tokenOf(const std::string& id) const {
        for (const auto& argument : linesOf(record(id, ".args"))) {
            if (argument.starts_with("http://")) {
                return argument.substr(argument.find('#') + 1);
            }
        }
        return "";
    }

    // The Linux processes that run the stand-in in this prefix (its Wine processes).
    std::vector<ProcessInfo> processes() const {
        struct Wanted {
            std::string prefixEntry;
        } wanted{"WINEPREFIX=" + prefix_.string()};
        return processesWhere(
            [](const ProcessInfo& p, const void* context) {
                const auto& w = *static_cast<const Wanted*>(context);
                if (p.arguments.empty() || p.arguments[0].find("msedge.exe") == std::string::npos) {
                    return false;
                }
                std::ifstream environ("/proc/" + std::to_string(p.pid) + "/environ",
                                      std::ios::binary);
                for (std::string entry; std::getline(environ, entry, '\0');) {
                    if (entry == w.prefixEntry) {
                        return true;
                    }
                }
                return false;
            },
            &wanted);
    }

  private:
    std::vector<std::string> behaviour_;
    fs::path prefix_;
    fs::path folder_;
};

// A booth under Wine on `x` that shows its page through the stand-in.
BoothProcess::Options kioskBooth(const Xvfb& x, StandInEdge* edge,
                                 std::vector<std::string> arguments) {
    BoothProcess::Options options{.arguments = std::move(arguments),
                                  .environment = {"DISPLAY=" + x.display(), "Y4_DISPLAY=window"},
                                  .waitForAddress = false};
    if (edge != nullptr) {
        options.beforeStart = [edge](const TempHome& home) { edge->install(home); };
    }
    return options;
}

ClientResponse edgeReady(const BoothProcess& booth, const std::string& id,
                         const std::string& token) {
    return booth.send({.method = "POST",
                       .target = "/api/edge-ready?y4edge=" + id,
                       .headers = commandHeaders(token)});
}

class WineKiosk : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!wineBooth() || std::getenv("Y4_WINE_EDGE") == nullptr) {
            GTEST_SKIP() << "runs only against the Windows executable (scripts/test-windows.sh)";
        }
        ASSERT_FALSE(x_.display().empty()) << "Xvfb could not be started";
    }
    Xvfb x_;
};

TEST_F(WineKiosk, TheSwitchShowsTheKioskRelaunchesAKilledEdgeAndCtrlCEndsTheWholeJob) {
    StandInEdge edge({"confirm", "hand-off"});
    BoothProcess booth(kioskBooth(x_, &edge, {"--edge-kiosk"}));

    const std::string first = edge.waitForLaunch(1);
    ASSERT_FALSE(first.empty()) << booth.errorOutput();
    EXPECT_EQ(edge.confirmation(first), "204");
    const std::string token = edge.tokenOf(first);
    ASSERT_EQ(token.size(), 43u);

    // Killing Edge's process brings a new launch with a new id; the old id is refused.
    auto processes = edge.processes();
    ASSERT_EQ(processes.size(), 1u);
    ASSERT_EQ(::kill(processes[0].pid, SIGKILL), 0);
    const std::string second = edge.waitForLaunch(2);
    ASSERT_FALSE(second.empty()) << booth.errorOutput();
    EXPECT_NE(second, first);
    EXPECT_EQ(edge.confirmation(second), "204");  // from the child of the hand-off
    auto earlier = edgeReady(booth, first, token);
    EXPECT_EQ(earlier.status, 409);
    EXPECT_EQ(earlier.body, "Ogiltig uppstart.\n");
    EXPECT_EQ(edgeReady(booth, second, token).status, 204);

    // Ctrl+C ends the booth with 0 and every process of the launch, the child included.
    EXPECT_EQ(booth.terminate(60s), 0);
    EXPECT_TRUE(eventually([&] { return edge.processes().empty(); }, 20s));
    // The switch starts the kiosk directly: no word of the window.
    EXPECT_EQ(booth.errorOutput(), "");
}

TEST_F(WineKiosk, WithoutTheSwitchTheBoothLogsWhyItHasNoWindowAndTheAdministratorsExitEndsIt) {
    StandInEdge edge({"confirm"});
    BoothProcess booth(kioskBooth(x_, &edge, {}));
    const std::string id = edge.waitForLaunch(1);
    ASSERT_FALSE(id.empty()) << booth.errorOutput();
    EXPECT_EQ(edge.confirmation(id), "204");
    EXPECT_EQ(booth.errorOutput(), noWindowLine);

    const std::string token = edge.tokenOf(id);
    ClientRequest unlock{
        .method = "POST", .target = "/api/admin/unlock", .headers = commandHeaders(token)};
    unlock.body = R"({"pin":"9274"})";
    auto opened = booth.send(unlock);
    ASSERT_EQ(opened.status, 204);
    std::string cookie = opened.header("Set-Cookie");
    ClientRequest exit{
        .method = "POST", .target = "/api/admin/exit", .headers = commandHeaders(token)};
    exit.headers.emplace_back("Cookie", cookie.substr(0, cookie.find(';')));
    EXPECT_EQ(booth.send(exit).status, 204);

    auto code = booth.waitForExit(60s);
    ASSERT_TRUE(code.has_value()) << "the booth is still running";
    EXPECT_EQ(*code, 0);
    EXPECT_TRUE(eventually([&] { return edge.processes().empty(); }, 20s));
}

TEST_F(WineKiosk, TheEndOfTheSessionEndsTheKioskAndTheBoothWithZero) {
    // The stand-in, once confirmed, tells the booth's session window that the session ends.
    StandInEdge edge({"end-session"});
    BoothProcess booth(kioskBooth(x_, &edge, {"--edge-kiosk"}));
    const std::string id = edge.waitForLaunch(1);
    ASSERT_FALSE(id.empty()) << booth.errorOutput();
    EXPECT_EQ(edge.confirmation(id), "204");
    auto code = booth.waitForExit(60s);
    ASSERT_TRUE(code.has_value()) << "the booth is still running";
    EXPECT_EQ(*code, 0);
    EXPECT_TRUE(eventually([&] { return edge.processes().empty(); }, 20s));
    EXPECT_EQ(booth.errorOutput(), "");
}

TEST_F(WineKiosk, WithoutEdgeTheBoothEndsWithBothTexts) {
    BoothProcess booth(kioskBooth(x_, nullptr, {}));
    // The text goes to standard error and into a message box that waits for its OK: Ctrl+C
    // then ends the booth with its failure's code.
    ASSERT_TRUE(booth.waitForErrorOutput("Microsoft Edge: Microsoft Edge hittades inte.", 90s))
        << booth.errorOutput();
    EXPECT_TRUE(eventually(
        [&] {
            return windowTitleOf(x_.display(), booth.pid()) ==
                   std::optional<std::string>("Y4 Ruzodir");
        },
        30s))
        << "no message box";
    EXPECT_EQ(booth.terminate(60s), 1);
    EXPECT_EQ(booth.errorOutput(),
              std::string(noWindowLine) +
                  "Y4 Ruzodir: Kunde inte visa fotobåset.\n\nInbyggt fönster: Fotofönstret kunde "
                  "inte visa gästläget. Den här Windows-versionen av fotobåset har inget inbyggt "
                  "WebView2-fönster.\nMicrosoft Edge: Microsoft Edge hittades inte. Installera "
                  "Microsoft Edge och starta fotobåset igen.\n");
}

}  // namespace
}  // namespace y4::test
