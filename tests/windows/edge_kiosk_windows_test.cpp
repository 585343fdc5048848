// The kiosk's Windows layer, run under Wine on an X server of its own: Edge found in its
// install folders, launches in job objects, the window found by the job, the supervision's
// failures, relaunches and the end of every process of a launch. The stand-in msedge.exe
// (edge_standin.cpp, built beside this program) is copied to where the kiosk looks for Edge
// and confirms to a small server of the test's own.
#include <gtest/gtest.h>

#include <windows.h>
// after windows.h, whose types they use
#include <knownfolders.h>
#include <shlobj.h>

#include <fstream>
#include <future>
#include <map>
#include <regex>
#include <thread>

#include "display/edge_supervision.h"
#include "http/answers.h"
#include "platform/random.h"
#include "tests/support/file_text.h"
#include "tests/support/launch_records.h"
#include "tests/support/test_server.h"

namespace y4 {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::path thisFolder() {
    wchar_t path[MAX_PATH];
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    return fs::path(path).parent_path();
}

fs::path standIn() {
    return thisFolder() / "edge-standin" / "msedge.exe";
}

fs::path knownFolder(REFKNOWNFOLDERID id) {
    wchar_t* path = nullptr;
    if (FAILED(::SHGetKnownFolderPath(id, 0, nullptr, &path))) {
        throw std::runtime_error("known folder missing");
    }
    fs::path folder(path);
    ::CoTaskMemFree(path);
    return folder;
}

// Where Edge lies below one of the three install folders.
fs::path edgeIn(REFKNOWNFOLDERID id) {
    return knownFolder(id) / "Microsoft" / "Edge" / "Application" / "msedge.exe";
}

std::string utf8(const fs::path& path) {
    std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

using test::linesOf;
using test::readAll;

// Waits until `condition` holds; false when it still does not after `limit`.
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = 60s) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= until) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// Whether process `pid` has ended, waiting at most `limit` for it.
bool processEnds(DWORD pid, std::chrono::milliseconds limit = 20s) {
    HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (process == nullptr) {
        return true;  // gone already
    }
    bool ended = ::WaitForSingleObject(process, static_cast<DWORD>(limit.count())) == WAIT_OBJECT_0;
    ::CloseHandle(process);
    return ended;
}

// The stand-in installed at one of Edge's places, told how to behave, with its launch
// records beside it.
class InstalledStandIn {
  public:
    explicit InstalledStandIn(const fs::path& at, const std::vector<std::string>& behaviour = {})
        : at_(at) {
        removeInstallFolder();
        fs::create_directories(at.parent_path());
        fs::copy_file(standIn(), at, fs::copy_options::overwrite_existing);
        std::ofstream out(at.parent_path() / "standin-behaviour.txt");
        for (const auto& line : behaviour) {
            out << line << "\n";
        }
    }
    ~InstalledStandIn() { removeInstallFolder(); }

    test::LaunchRecords records() const {
        return test::LaunchRecords(at_.parent_path() / "launches");
    }
    fs::path record(const std::string& id, const char* extension) const {
        return records().record(id, extension);
    }
    std::vector<std::string> launchIds() const { return records().launchIds(); }
    std::string waitForLaunch(std::size_t n) const { return records().waitForLaunch(n, 60s); }
    std::string confirmation(const std::string& id) const {
        return records().confirmation(id, 60s);
    }
    std::vector<DWORD> processesOf(const std::string& id) const {
        std::vector<DWORD> pids;
        for (const auto& line : linesOf(record(id, ".pids"))) {
            pids.push_back(static_cast<DWORD>(std::stoul(line)));
        }
        return pids;
    }
    bool allProcessesEnded(const std::string& id) const {
        bool ended = true;
        for (DWORD pid : processesOf(id)) {
            ended = processEnds(pid) && ended;
        }
        return ended;
    }

  private:
    // Removes ...\Microsoft\Edge with every launch record. Files that processes of a launch
    // ended just now still hold open cannot go yet (Windows ends a job's processes after the
    // call that ends them returns): the removal is tried again until the folder is gone, so no
    // record of one test is read by the next one at the same place.
    void removeInstallFolder() const {
        const fs::path folder = at_.parent_path().parent_path();
        eventually([&] {
            std::error_code ignored;
            fs::remove_all(folder, ignored);
            return !fs::exists(folder, ignored);
        });
    }

    fs::path at_;
};

// The kiosk on its own thread until its result comes or the test ends it.
class KioskRun {
  public:
    KioskRun(std::string pageAddress, EdgeStartupSlot& slot, EdgeKioskLimits limits,
             BoothSettings settings = BoothSettings::fromEnvironment())
        : done_(result_.get_future()) {
        thread_ = std::jthread([this, pageAddress, &slot, limits, settings] {
            result_.set_value(
                runEdgeKioskWith(pageAddress, quit_, edgeKioskSystem(settings), slot, limits));
        });
    }
    ~KioskRun() { quit_.raise(); }

    // The kiosk's result once it ended by itself (nullopt when it still runs after `limit`).
    std::optional<Result<>> result(std::chrono::milliseconds limit = 90s) {
        if (done_.wait_for(limit) != std::future_status::ready) {
            return std::nullopt;
        }
        return done_.get();
    }
    // Raises the quit signal and returns the kiosk's result.
    std::optional<Result<>> quit() {
        quit_.raise();
        return result();
    }

  private:
    QuitSignal quit_;
    std::promise<Result<>> result_;
    std::future<Result<>> done_;
    std::jthread thread_;
};

// A server of the test's own that confirms launches as the booth's route does (the route's
// own guard is tested with the booth).
class KioskTest : public ::testing::Test {
  protected:
    KioskTest()
        : server_([this](http::Request& request) {
              auto id = request.queryValue("y4edge");
              if (request.method() != "POST" || !id || !slot_.confirm(*id)) {
                  return http::textError(409, "Ogiltig uppstart.");
              }
              return http::noContent();
          }),
          token_(*randomToken(32)),
          pageAddress_("http://127.0.0.1:" + std::to_string(server_.port()) + "/#" + token_) {}

    EdgeStartupSlot slot_;
    test::TestServer server_;
    std::string token_;
    std::string pageAddress_;
};

TEST_F(KioskTest, AConfirmedLaunchRunsEdgeWithTheKioskCommandLineUntilTheQuitSignal) {
    const fs::path edge = edgeIn(FOLDERID_ProgramFilesX86);
    InstalledStandIn standIn(edge, {"confirm"});
    KioskRun kiosk(pageAddress_, slot_, {});
    const std::string id = standIn.waitForLaunch(1);
    ASSERT_TRUE(std::regex_match(id, std::regex("[A-Z2-7]{26}"))) << id;
    EXPECT_EQ(standIn.confirmation(id), "204");
    const fs::path profile = knownFolder(FOLDERID_LocalAppData) / "Y4 Ruzuvar" / "EdgeKiosk";
    EXPECT_EQ(
        linesOf(standIn.record(id, ".args")),
        (std::vector<std::string>{
            utf8(edge), "--kiosk",
            "http://127.0.0.1:" + std::to_string(server_.port()) + "/?y4edge=" + id + "#" + token_,
            "--edge-kiosk-type=fullscreen", "--no-first-run", "--disable-background-mode",
            "--disable-gpu", "--user-data-dir=" + utf8(profile)}));
    EXPECT_TRUE(fs::is_directory(profile));
    auto current = slot_.current();
    ASSERT_TRUE(current);
    EXPECT_EQ(current->id, id);
    EXPECT_TRUE(current->rendered.load());

    auto result = kiosk.quit();
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(*result) << result->error().message;
    EXPECT_TRUE(standIn.allProcessesEnded(id));
    EXPECT_EQ(slot_.current(), nullptr);
    EXPECT_EQ(standIn.launchIds().size(), 1u);
}

// A user's folder with letters outside the ANSI code page ("ŝ" is in none of the Western
// ones) reaches Edge as it is, and the profile is made there.
TEST_F(KioskTest, AProfileBelowAFolderOfAnyLettersReachesEdgeIntact) {
    InstalledStandIn standIn(edgeIn(FOLDERID_ProgramFiles), {"confirm"});
    BoothSettings settings = BoothSettings::fromEnvironment();
    const fs::path localData = knownFolder(FOLDERID_LocalAppData) / L"Åsa \u015Ditt";
    settings.folders.localData = localData;
    KioskRun kiosk(pageAddress_, slot_, {}, settings);
    const std::string id = standIn.waitForLaunch(1);
    EXPECT_EQ(standIn.confirmation(id), "204");
    const fs::path profile = localData / "Y4 Ruzuvar" / "EdgeKiosk";
    EXPECT_EQ(linesOf(standIn.record(id, ".args")).back(), "--user-data-dir=" + utf8(profile));
    EXPECT_NE(utf8(profile).find("\xC3\x85sa \xC5\x9Ditt"), std::string::npos);
    EXPECT_TRUE(fs::is_directory(profile));
    auto result = kiosk.quit();
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(*result) << result->error().message;
    std::error_code ignored;
    fs::remove_all(localData, ignored);
}

// Edge's first process hands over to a child that shows the window and outlives it: the
// window counts by the job, and the end of the kiosk ends the child with the job.
TEST_F(KioskTest, TheQuitSignalEndsEveryProcessOfTheLaunchAlsoTheChildOfEdge) {
    InstalledStandIn standIn(edgeIn(FOLDERID_ProgramFiles), {"hand-off"});
    KioskRun kiosk(pageAddress_, slot_, {});
    const std::string id = standIn.waitForLaunch(1);
    EXPECT_EQ(standIn.confirmation(id), "204");
    ASSERT_TRUE(eventually([&] { return fs::exists(standIn.record(id, ".window")); }));
    auto processes = standIn.processesOf(id);
    ASSERT_EQ(processes.size(), 2u);
    EXPECT_TRUE(processEnds(processes[0]));  // the first one ended by itself

    auto result = kiosk.quit();
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(*result) << result->error().message;
    EXPECT_TRUE(processEnds(processes[1]));
    // The first process's end did not end the launch: the child's window kept it.
    EXPECT_EQ(standIn.launchIds().size(), 1u);
}

struct FailingLaunch {
    const char* name;
    const char* behaviour;
    EdgeKioskLimits limits;
    std::string_view text;
    std::size_t launches;
};

EdgeKioskLimits withWindowLimit(std::chrono::milliseconds limit) {
    EdgeKioskLimits limits;
    limits.windowLimit = limit;
    return limits;
}

EdgeKioskLimits withConfirmLimit(std::chrono::milliseconds limit) {
    EdgeKioskLimits limits;
    limits.confirmLimit = limit;
    return limits;
}

class FailingLaunches : public KioskTest, public ::testing::WithParamInterface<FailingLaunch> {};

TEST_P(FailingLaunches, EndTheKioskWithTheirTextAndEveryProcessOfTheLaunch) {
    const FailingLaunch& c = GetParam();
    InstalledStandIn standIn(edgeIn(FOLDERID_LocalAppData), {c.behaviour});
    KioskRun kiosk(pageAddress_, slot_, c.limits);
    auto result = kiosk.result();
    ASSERT_TRUE(result.has_value()) << "the kiosk did not end";
    ASSERT_FALSE(*result);
    EXPECT_EQ(result->error().message, c.text);
    auto ids = standIn.launchIds();
    EXPECT_EQ(ids.size(), c.launches);
    for (const auto& id : ids) {
        EXPECT_TRUE(standIn.allProcessesEnded(id)) << id;
    }
    EXPECT_EQ(slot_.current(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Kiosk, FailingLaunches,
    ::testing::Values(
        // The page confirmed, but no window of the launch's job appeared.
        FailingLaunch{"WindowMissing", "no-window", withWindowLimit(3s), edge_text::noWindow, 1},
        FailingLaunch{"NoConfirmation", "no-confirmation", withConfirmLimit(3s),
                      edge_text::noConfirmation, 1},
        FailingLaunch{"ThreeEarlyEnds", "exit-early", {}, edge_text::closedThreeTimes, 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(KioskTest, AWindowGoneForTwoSecondsEndsTheLaunchAndANewOneStarts) {
    InstalledStandIn standIn(edgeIn(FOLDERID_ProgramFilesX86), {"close-window", "confirm"});
    KioskRun kiosk(pageAddress_, slot_, {});
    const std::string first = standIn.waitForLaunch(1);
    EXPECT_EQ(standIn.confirmation(first), "204");
    const std::string second = standIn.waitForLaunch(2);
    ASSERT_FALSE(second.empty());
    EXPECT_TRUE(fs::exists(standIn.record(first, ".closing")));
    EXPECT_NE(second, first);
    EXPECT_EQ(standIn.confirmation(second), "204");
    // The first launch's process stayed after closing its window; its job took it.
    EXPECT_TRUE(standIn.allProcessesEnded(first));
    EXPECT_FALSE(slot_.confirm(first));
    auto result = kiosk.quit();
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(*result) << result->error().message;
}

TEST_F(KioskTest, AKilledEdgeIsStartedAgainWithANewId) {
    InstalledStandIn standIn(edgeIn(FOLDERID_ProgramFilesX86), {"confirm"});
    KioskRun kiosk(pageAddress_, slot_, {});
    const std::string first = standIn.waitForLaunch(1);
    ASSERT_EQ(standIn.confirmation(first), "204");
    HANDLE process = ::OpenProcess(PROCESS_TERMINATE, FALSE, standIn.processesOf(first).at(0));
    ASSERT_NE(process, nullptr);
    ::TerminateProcess(process, 9);
    ::CloseHandle(process);
    const std::string second = standIn.waitForLaunch(2);
    ASSERT_FALSE(second.empty());
    EXPECT_NE(second, first);
    EXPECT_EQ(standIn.confirmation(second), "204");
    EXPECT_FALSE(slot_.confirm(first));
    auto result = kiosk.quit();
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(*result) << result->error().message;
    EXPECT_TRUE(standIn.allProcessesEnded(second));
}

// Starts the stand-in outside any job of the kiosk, as the user's own Edge would run; ended
// with the test.
class ForeignEdge {
  public:
    explicit ForeignEdge(const fs::path& program) {
        std::wstring commandLine = L"msedge.exe http://127.0.0.1:1/?y4edge=FOREIGN#t";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        if (!::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0,
                              nullptr, nullptr, &startup, &info_)) {
            throw std::runtime_error("cannot start the stand-in");
        }
        ::CloseHandle(info_.hThread);
    }
    ~ForeignEdge() {
        ::TerminateProcess(info_.hProcess, 1);
        ::WaitForSingleObject(info_.hProcess, 10000);
        ::CloseHandle(info_.hProcess);
    }

  private:
    PROCESS_INFORMATION info_{};
};

TEST_F(KioskTest, TheWindowCountsOnlyWhenItsProcessIsInTheLaunchsJob) {
    const fs::path edge = edgeIn(FOLDERID_ProgramFilesX86);
    InstalledStandIn standIn(edge, {"confirm", "no-window", "confirm"});
    ForeignEdge foreign(edge);
    ASSERT_TRUE(eventually([&] { return fs::exists(standIn.record("FOREIGN", ".window")); }));

    const auto system = edgeKioskSystem(BoothSettings::fromEnvironment());
    auto windowless =
        system.startBrowser(edge, "C:\\profile", *kioskAddress(pageAddress_, "WINDOWLESS"));
    ASSERT_TRUE(windowless) << windowless.error().message;
    ASSERT_TRUE(eventually([&] { return fs::exists(standIn.record("WINDOWLESS", ".confirmed")); }));
    EXPECT_TRUE(*(*windowless)->running());
    EXPECT_FALSE((*windowless)->showsKioskWindow());

    auto shown = system.startBrowser(edge, "C:\\profile", *kioskAddress(pageAddress_, "SHOWN"));
    ASSERT_TRUE(shown) << shown.error().message;
    EXPECT_TRUE(eventually([&] { return (*shown)->showsKioskWindow(); }));
    const auto processes = standIn.processesOf("SHOWN");
    shown->reset();  // ends the launch's processes
    for (DWORD pid : processes) {
        EXPECT_TRUE(processEnds(pid));
    }
}

// Where Edge is installed, and which copy the kiosk takes.
struct Installation {
    const char* name;
    std::vector<const KNOWNFOLDERID*> installedIn;
    const KNOWNFOLDERID* expected;  // nullptr: not found
    // A folder named msedge.exe in Program Files (x86), which is no program.
    bool folderInTheWay = false;
};

class EdgeSearch : public ::testing::TestWithParam<Installation> {};

TEST_P(EdgeSearch, TakesTheFirstOfTheInstallFoldersThatHoldsEdge) {
    const Installation& c = GetParam();
    std::vector<std::unique_ptr<InstalledStandIn>> installed;
    for (const KNOWNFOLDERID* folder : c.installedIn) {
        installed.push_back(std::make_unique<InstalledStandIn>(edgeIn(*folder)));
    }
    std::optional<InstalledStandIn> blocker;
    if (c.folderInTheWay) {
        blocker.emplace(edgeIn(FOLDERID_ProgramFilesX86));
        fs::remove(edgeIn(FOLDERID_ProgramFilesX86));
        fs::create_directory(edgeIn(FOLDERID_ProgramFilesX86));
    }
    auto found = edgeKioskSystem(BoothSettings::fromEnvironment()).findBrowser();
    if (c.expected == nullptr) {
        ASSERT_FALSE(found);
        EXPECT_EQ(found.error().message, edge_text::notFound);
        return;
    }
    ASSERT_TRUE(found) << found.error().message;
    EXPECT_EQ(*found, edgeIn(*c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Kiosk, EdgeSearch,
    ::testing::Values(
        Installation{"ProgramFilesX86", {&FOLDERID_ProgramFilesX86}, &FOLDERID_ProgramFilesX86},
        Installation{"ProgramFiles", {&FOLDERID_ProgramFiles}, &FOLDERID_ProgramFiles},
        Installation{"LocalAppData", {&FOLDERID_LocalAppData}, &FOLDERID_LocalAppData},
        Installation{"AllThree",
                     {&FOLDERID_LocalAppData, &FOLDERID_ProgramFiles, &FOLDERID_ProgramFilesX86},
                     &FOLDERID_ProgramFilesX86},
        Installation{"ProgramFilesBeforeTheUsersOwn",
                     {&FOLDERID_LocalAppData, &FOLDERID_ProgramFiles},
                     &FOLDERID_ProgramFiles},
        Installation{"AFolderIsNoEdge", {&FOLDERID_LocalAppData}, &FOLDERID_LocalAppData, true},
        Installation{"Nowhere", {}, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace y4
