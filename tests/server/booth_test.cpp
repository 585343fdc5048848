// Tests of the real executable, started headless in a home of its own.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "tests/support/booth_process.h"
#include "tests/support/booth_texts.h"
#include "tests/support/process_parent.h"
#include "tests/support/wine_prefix.h"
#include "tests/support/xvfb.h"

namespace y4::test {
namespace {

using namespace std::chrono_literals;

TEST(Booth, PrintsAFreshPageAddressEveryRun) {
    // Only the part after # changes between runs. Browsers keep that part to themselves and do not
    // send it in requests.
    const std::regex form("^http://127\\.0\\.0\\.1:41876/#[A-Za-z0-9_-]{43}$");
    std::string first;
    {
        // The block ends the first booth before the second starts: both use the same fixed port
        // and could not run side by side.
        BoothProcess booth;
        first = booth.pageAddress();
        EXPECT_TRUE(std::regex_match(first, form)) << first;
        EXPECT_EQ(booth.terminate(), 0);
    }
    BoothProcess booth;
    EXPECT_TRUE(std::regex_match(booth.pageAddress(), form)) << booth.pageAddress();
    EXPECT_NE(booth.pageAddress(), first);
    EXPECT_EQ(booth.terminate(), 0);
}

TEST(Booth, ServesThePageWithTheCommonHeaders) {
    BoothProcess booth;
    ClientResponse page = booth.send({});
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(page.header("Referrer-Policy"), "no-referrer");
    EXPECT_EQ(page.header("X-Frame-Options"), "DENY");
    EXPECT_EQ(page.header("Cache-Control"), "no-store");
    EXPECT_FALSE(page.hasHeader("Last-Modified"));
    EXPECT_NE(page.body.find("<html"), std::string::npos);

    // HEAD must announce the length of the page that GET returned, yet send no body.
    ClientResponse head = booth.send({.method = "HEAD"});
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.header("Content-Length"), std::to_string(page.body.size()));
    EXPECT_TRUE(head.body.empty());

    ClientResponse moved = booth.send({.target = "/index.html"});
    EXPECT_EQ(moved.status, 301);
    EXPECT_EQ(moved.header("Location"), "/");

    // The print scripts belong to the program but not to the pages it serves; asking for them
    // looks like asking for a path that does not exist.
    for (const char* script : {"/print.sh", "/print.ps1", "/printing/print.sh"}) {
        ClientResponse hidden = booth.send({.target = script});
        EXPECT_EQ(hidden.status, 404) << script;
        EXPECT_EQ(hidden.body, "404 page not found\n");
        EXPECT_EQ(hidden.header("Cache-Control"), "no-store");
    }
    EXPECT_EQ(booth.terminate(), 0);
}

TEST(Booth, RefusesForeignHostsOnTheSameSocket) {
    BoothProcess booth;
    // The Host must match in full, port included: the right address without its port is refused,
    // as are another name for the same machine and a missing header. A refusal comes without the
    // common headers.
    for (std::optional<std::string> host :
         {std::optional<std::string>("localhost:41876"), std::optional<std::string>("127.0.0.1"),
          std::optional<std::string>()}) {
        ClientResponse refused = booth.send({.host = host});
        EXPECT_EQ(refused.status, 403);
        EXPECT_EQ(refused.body, "Ogiltig adress\n");
        EXPECT_FALSE(refused.hasHeader("Referrer-Policy"));
    }
    EXPECT_EQ(booth.terminate(), 0);
}

TEST(Booth, ASecondInstanceFailsWithThePortText) {
    BoothProcess first;
    ASSERT_FALSE(first.pageAddress().empty());
    BoothProcess second({.waitForAddress = false});
    auto code = second.waitForExit(30s);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 1);
    EXPECT_EQ(second.errorOutput(), "Y4 Ruzodir: " + std::string(boothTexts().portTaken) + "\n");
    // The first one still serves.
    EXPECT_EQ(first.send({}).status, 200);
    EXPECT_EQ(first.terminate(), 0);
}

// A booth killed while it replaced a configuration file left its temporary file behind; the
// next start clears exactly those and nothing else that merely looks alike.
TEST(Booth, ClearsTheTemporaryFilesAKilledBoothLeftAtStart) {
    const std::vector<std::string> leftovers = {"settings-1234.tmp", "printer-7.tmp",
                                                "lights-4294967295.tmp", "view-81.tmp"};
    const std::vector<std::string> kept = {
        "settings.json", "settings-.tmp",    "settings-12a.tmp", "settings-12.tmp.bak",
        "notes-123.tmp", "Settings-123.tmp", "settings-123.TMP", "my-settings-1.tmp"};
    std::filesystem::path folder;
    const auto plant = [&](const TempHome& home) {
        folder = home.configDir() / "Y4 Ruzuvar";
        std::filesystem::create_directories(folder / "settings-55.tmp");  // a folder, not ours
        for (const auto& names : {leftovers, kept}) {
            for (const auto& name : names) {
                std::ofstream(folder / name) << "{}";
            }
        }
        // A link with our pattern to a folder elsewhere: neither is removed.
        std::filesystem::create_directories(home.configDir() / "elsewhere");
        std::filesystem::create_directory_symlink(home.configDir() / "elsewhere",
                                                  folder / "lights-99.tmp");
    };
    BoothProcess booth({.beforeStart = plant});
    ASSERT_FALSE(booth.pageAddress().empty());
    for (const auto& name : leftovers) {
        EXPECT_FALSE(std::filesystem::exists(folder / name)) << name;
    }
    for (const auto& name : kept) {
        EXPECT_TRUE(std::filesystem::exists(folder / name)) << name;
    }
    EXPECT_TRUE(std::filesystem::is_directory(folder / "settings-55.tmp"));
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "lights-99.tmp"));
    EXPECT_TRUE(std::filesystem::is_directory(folder.parent_path() / "elsewhere"));
    EXPECT_EQ(booth.terminate(), 0);
}

// A booth stopped in the middle of an intake, a save or a print (killed, or by a power cut)
// left its receiving folder, its picture in progress or its picture for the print script; the
// next start clears exactly those, and nothing that merely looks alike or that is stored.
TEST(Booth, ClearsThePicturesAStoppedBoothLeftAtStart) {
    namespace fs = std::filesystem;
    const std::string random = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";  // 26 of the name's characters
    const std::string other = "2345672345672345672345672A";
    struct Planted {
        std::string folder;  // "Serier", "Exporter" or "temp"
        std::string name;
        bool isFolder;
        bool leftover;
    };
    const std::vector<Planted> planted = {
        {"Serier", ".ny-" + random, true, true},
        {"Serier", ".ny-" + other, true, true},
        {"Serier", "0f8fad5b-d9cb-469f-a165-70867728950e", true, false},  // a stored series
        {"Serier", ".ny-" + random.substr(1), true, false},               // 25 characters
        {"Serier", ".ny-" + random + "1", true, false},                   // a character outside
        {"Serier", ".ny-" + random + ".jpg", false, false},               // a file, not a folder
        {"Exporter", ".ny-" + random + ".jpg", false, true},
        {"Exporter", "Y4-20240131-235959-17.jpg", false, false},  // a saved sheet
        {"Exporter", ".ny-" + random, true, false},               // a folder, not a picture
        {"Exporter", ".ny-" + random + ".jpeg", false, false},
        {"temp", "y4-1234567890.jpg", false, true},
        {"temp", "y4-.jpg", false, false},
        {"temp", "y4-12a.jpg", false, false},
        {"temp", "other-123.jpg", false, false},
    };
    const auto where = [](const TempHome& home, const std::string& folder) {
        return folder == "temp" ? home.tempDir() : home.picturesDir() / "Y4 Ruzodir" / folder;
    };
    const auto plant = [&](const TempHome& home) {
        for (const auto& p : planted) {
            fs::path path = where(home, p.folder) / p.name;
            fs::create_directories(p.isFolder ? path : path.parent_path());
            if (p.isFolder) {
                std::ofstream(path / "shot1.jpg") << "half";
            } else {
                std::ofstream(path) << "half";
            }
        }
    };
    BoothProcess booth({.beforeStart = plant});
    ASSERT_FALSE(booth.pageAddress().empty());
    for (const auto& p : planted) {
        EXPECT_EQ(fs::exists(where(booth.home(), p.folder) / p.name), !p.leftover)
            << p.folder << "/" << p.name;
    }
    EXPECT_EQ(booth.terminate(), 0);
}

// Both signals are an ordinary end: exit code 0 and nothing on the error output. Each gets a booth
// of its own, because the first is gone after its signal.
TEST(Booth, EndsInOrderOnTerminationAndInterrupt) {
    for (int signalNumber : {SIGTERM, SIGINT}) {
        BoothProcess booth;
        ASSERT_FALSE(booth.pageAddress().empty());
        EXPECT_EQ(booth.send({}).status, 200);
        EXPECT_EQ(booth.terminate(60s, signalNumber), 0) << strsignal(signalNumber);
        EXPECT_EQ(booth.errorOutput(), "") << strsignal(signalNumber);
    }
}

// A program of the print script leaves a helper behind in a session of its own; the helper
// comes to the booth. Once it ends it is collected while the booth runs, not kept as a zombie
// (holding its process id) until the booth ends.
TEST(Booth, CollectsWhatItsChildrenLeftBehindOnceItEnds) {
    if (wineBooth()) {
        GTEST_SKIP() << "the Windows booth keeps nothing of an ended process";
    }
    TempHome home;
    const auto bin = home.root() / "bin";
    const auto pidFile = home.root() / "helper";
    std::filesystem::create_directory(bin);
    {
        std::ofstream lpstat(bin / "lpstat");
        // It ends once the helper is out of its process group and has written its id.
        lpstat << "#!/bin/sh\nf='" << pidFile.string()
               << "'\nmkfifo \"$f.ready\"\n"
                  "setsid -f sh -c 'echo $$ >\"$0\"; echo >\"$0.ready\"; "
                  "exec sleep 1000 >/dev/null 2>&1' \"$f\"\nread done <\"$f.ready\"\n";
    }
    std::filesystem::permissions(bin / "lpstat", std::filesystem::perms::owner_all);
    const char* path = std::getenv("PATH");
    BoothProcess booth(
        {.environment = {"PATH=" + bin.string() + ":" + (path ? path : "/bin")}, .home = &home});
    ASSERT_FALSE(booth.token().empty()) << booth.errorOutput();
    ClientRequest unlock{.method = "POST",
                         .target = "/api/admin/unlock",
                         .headers = commandHeaders(booth.token()),
                         .body = R"({"pin":"9274"})"};
    unlock.headers.emplace_back("Content-Type", "application/json");
    ClientResponse opened = booth.send(unlock);
    ASSERT_EQ(opened.status, 204) << opened.body;
    std::string cookie = opened.header("Set-Cookie");
    booth.send(
        {.target = "/api/printers", .headers = {{"Cookie", cookie.substr(0, cookie.find(';'))}}});

    pid_t helper = 0;
    for (auto end = std::chrono::steady_clock::now() + 30s;
         helper == 0 && std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(10ms)) {
        std::ifstream(pidFile) >> helper;
    }
    ASSERT_GT(helper, 0) << "the print script did not run: " << booth.errorOutput();
    // Ended before the booth, should the test stop early.
    struct EndHelper {
        pid_t pid;
        pid_t booth;
        ~EndHelper() {
            if (parentOf(pid) == booth) {
                ::kill(pid, SIGKILL);
            }
        }
    } endHelper{helper, booth.pid()};
    for (auto end = std::chrono::steady_clock::now() + 30s;
         parentOf(helper) != booth.pid() && std::chrono::steady_clock::now() < end;
         std::this_thread::sleep_for(10ms)) {
    }
    ASSERT_EQ(parentOf(helper), booth.pid());

    ::kill(helper, SIGTERM);
    const auto gone = [&] { return !std::filesystem::exists("/proc/" + std::to_string(helper)); };
    for (auto end = std::chrono::steady_clock::now() + 30s;
         !gone() && std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(10ms)) {
    }
    EXPECT_TRUE(gone()) << "the ended helper is still the booth's zombie";
    EXPECT_FALSE(booth.waitForExit(0ms)) << "the booth ended: " << booth.errorOutput();
    EXPECT_EQ(booth.terminate(), 0);
}

TEST(Booth, ATerminationRequestEndsTheProcessWhileTheErrorBoxIsShown) {
    Xvfb x({.screen = "640x480x24"});
    if (x.display().empty()) {
        GTEST_SKIP() << "no Xvfb";
    }
    // Holds the port throughout, so that each second booth fails and shows its box.
    BoothProcess first;
    ASSERT_FALSE(first.pageAddress().empty());
    for (int signalNumber : {SIGTERM, SIGINT}) {
        BoothProcess second(
            {.environment = {"DISPLAY=" + x.display(), "Y4_DISPLAY=window", "NO_AT_BRIDGE=1"},
             .waitForAddress = false});
        // The text also goes to the error output, which tells the test that the failure has been
        // reached.
        ASSERT_TRUE(second.waitForErrorOutput("Fotobåsets port används redan", 30s));
        // The box waits for its OK: without a display it would have ended by itself.
        EXPECT_FALSE(second.waitForExit(1s).has_value());
        // The code stays 1, that of the failed start: the signal closes the box but turns the
        // failure neither into a success nor into a death by signal.
        EXPECT_EQ(second.terminate(10s, signalNumber), 1) << strsignal(signalNumber);
    }
    EXPECT_EQ(first.terminate(), 0);
}

}  // namespace
}  // namespace y4::test
