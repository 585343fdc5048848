/*
 * Exercises the booth's saved settings and guest view through requests to an in-process booth,
 * checking each answer against the files on disk. Settings enter either as a file written before
 * the booth starts or as a POST body, and leave through two scripts: the page's configuration and
 * the defaults script, which carries the settings alone. Saving settings and leaving the guest
 * view need an administrator session, while entering the guest view does not. The tests compare
 * whole strings, so the stored form, the served form and the expected text must agree byte for
 * byte.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "admin/booth_preferences.h"
#include "tests/admin/page_config.h"
#include "tests/support/in_process_booth.h"

namespace y4::test {
namespace {

namespace fs = std::filesystem;

// One complete, valid record in the form the booth itself writes: this member order and no spaces
// between tokens. Tests compare it byte for byte with files and scripts and cut it up by searching
// for exact fragments, so reordering or reformatting it breaks them even where the JSON means the
// same.
const std::string savedSettings =
    R"({"cameraLabel":"Logitech BRIO","autoPrint":true,"lights":{)"
    R"("idle":{"mode":"color","brightness":40,"kelvin":0,"hue":300,"saturation":80},)"
    R"("photo":{"mode":"white","brightness":100,"kelvin":5600,"hue":0,"saturation":0},)"
    R"("program":"custom","automatic":true,"blackout":false,"manual":"idle"},)"
    R"("alwaysGuest":true})";

fs::path settingsFile(const TempHome& home) {
    return home.configDir() / "Y4 Ruzuvar" / "settings.json";
}

// Creates the parent folders first, since a new home need not have the booth's folder yet. The
// stream is a temporary, so the text is flushed and the file closed before the function returns,
// and a booth started next reads all of it.
void writeText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A file that cannot be opened reads as an empty string, the same as an empty file. Tests that
// must tell the two apart check fs::exists or compare with text that is not empty.
std::string readText(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Counts every name except settings.json as a leftover, so view.json in the same folder would be
// reported too; use it where the guest view has not been stored. A folder that does not exist
// gives an empty list, because the error code takes the place of an exception.
std::vector<std::string> temporaryFiles(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        std::string name = entry.path().filename().string();
        if (name != "settings.json") {
            names.push_back(name);
        }
    }
    return names;
}

// A wrong status is recorded as a failure but the body is still returned, so the caller's own
// comparison also runs and shows what came instead.
std::string configScript(const InProcessBooth& booth,
                         const std::string& path = "/booth-config.js") {
    auto response = booth.send({.target = path});
    EXPECT_EQ(response.status, 200);
    return response.body;
}

// Without a settings file both scripts are still valid JavaScript with a null value, so a page can
// load them unconditionally. The no-store header matters because the same address gives different
// text after a save.
TEST(PreferenceScripts, WithoutSettingsHandBackNull) {
    InProcessBooth booth;
    auto response = booth.send({.target = "/booth-config.js"});
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, pageConfig("null"));
    EXPECT_EQ(response.header("Content-Type"), "application/javascript; charset=utf-8");
    EXPECT_EQ(response.header("Cross-Origin-Resource-Policy"), "same-origin");
    EXPECT_EQ(response.header("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(response.header("Cache-Control"), "no-store");
    EXPECT_EQ(configScript(booth, "/api/booth-defaults.js"), "window.Y4SavedSettings=null;");
}

// Other methods get 403 here, whereas the guest view route answers a GET with 405.
TEST(PreferenceScripts, RefuseOtherMethodsAndCrossSiteLoads) {
    InProcessBooth booth;
    for (const std::string path : {"/booth-config.js", "/api/booth-defaults.js"}) {
        for (const std::string method : {"POST", "HEAD", "PUT"}) {
            SCOPED_TRACE(path + " " + method);
            auto response = booth.send({.method = method, .target = path});
            EXPECT_EQ(response.status, 403);
            // A response to HEAD carries no body, so only its status can be compared.
            if (method != "HEAD") {
                EXPECT_EQ(response.body, "Otillåten begäran.\n");
            }
        }
        ClientRequest crossSite{.target = path, .headers = {{"Sec-Fetch-Site", "cross-site"}}};
        EXPECT_EQ(booth.send(crossSite).status, 403);
        // Only the exact value "cross-site" is refused. The last entry differs from it in case
        // alone and passes, which pins the comparison as case-sensitive.
        for (const std::string site : {"same-origin", "same-site", "none", "Cross-Site"}) {
            ClientRequest other{.target = path, .headers = {{"Sec-Fetch-Site", site}}};
            EXPECT_EQ(booth.send(other).status, 200) << site;
        }
    }
}

// The file is written by the setup function given to the constructor, so the settings come from
// disk and not from an earlier save.
TEST(PreferenceScripts, HandBackTheSettingsFileFromTheStart) {
    InProcessBooth booth(
        [](const TempHome& home) { writeText(settingsFile(home), savedSettings); });
    EXPECT_EQ(configScript(booth), pageConfig(savedSettings));
    EXPECT_EQ(configScript(booth, "/api/booth-defaults.js"),
              "window.Y4SavedSettings=" + savedSettings + ";");
}

TEST(PreferenceScripts, DamagedOrInvalidFilesAreIgnoredAndLeftAlone) {
    // `from` must occur in the record: otherwise find gives npos and replace throws
    // std::out_of_range. Each use changes one value, so a refusal can be traced to that value.
    auto replaced = [](const std::string& from, const std::string& to) {
        std::string text = savedSettings;
        return text.replace(text.find(from), from.size(), to);
    };
    // Each text fails as a whole; no valid part of it is used. The cut at 60 bytes falls inside
    // the key "idle", just after its first letter, so the lights object is left open.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"empty program", replaced(R"("program":"custom")", R"("program":"")")},
        {"cut off", savedSettings.substr(0, 60)},
        {"not JSON", "cameraLabel=BRIO"},
        {"empty file", ""},
        {"wrong type", replaced(R"("autoPrint":true)", R"("autoPrint":"yes")")},
        {"fraction", replaced(R"("brightness":40)", R"("brightness":40.5)")},
        {"invalid scene", replaced(R"("kelvin":5600)", R"("kelvin":12000)")},
        {"two values", savedSettings + savedSettings},
    };
    for (const auto& [name, text] : files) {
        SCOPED_TRACE(name);
        fs::path path;
        InProcessBooth booth([&](const TempHome& home) {
            path = settingsFile(home);
            writeText(path, text);
        });
        EXPECT_EQ(configScript(booth), pageConfig("null"));
        // The booth must not overwrite or delete a file it cannot use, so the bytes are the same
        // after the start and a request.
        EXPECT_EQ(readText(path), text);
    }
}

// Reading a file is more lenient than saving: an unknown member is dropped and the rest is kept,
// while the save route refuses such a body with 400. Index 1 is just after the opening brace.
TEST(PreferenceScripts, UnknownMembersInTheFileAreSkipped) {
    std::string withExtras = savedSettings;
    withExtras.insert(1, R"("savedBy":"a later version",)");
    InProcessBooth booth([&](const TempHome& home) { writeText(settingsFile(home), withExtras); });
    EXPECT_EQ(configScript(booth, "/api/booth-defaults.js"),
              "window.Y4SavedSettings=" + savedSettings + ";");
}

// Each test gets a booth already unlocked, so save() is an operator's command with a valid session
// unless the test moves the clock.
class SettingsRouteTest : public ::testing::Test {
  protected:
    ClientResponse save(const std::string& body) {
        return booth_.command("/api/booth-settings", body, cookie_);
    }

    InProcessBooth booth_;
    // Must stay declared after booth_: members are initialised in declaration order, and unlock()
    // needs a constructed booth.
    std::string cookie_ = booth_.unlock();
};

TEST_F(SettingsRouteTest, SaveWritesTheFileAndTheScriptsShowItAtOnce) {
    auto response = save(savedSettings);
    EXPECT_EQ(response.status, 204);
    fs::path path = settingsFile(booth_.home());
    // The file holds the record plus one newline; the scripts carry the record without it.
    EXPECT_EQ(readText(path), savedSettings + "\n");
    EXPECT_EQ(configScript(booth_), pageConfig(savedSettings));
    EXPECT_TRUE(temporaryFiles(path.parent_path()).empty());

    // The mask drops the file type bits and leaves the permissions: read and write for the owner
    // alone on the file, and full access for the owner alone on its folder.
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(path.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(SettingsRouteTest, ACameraLabelWithAScriptEndTagComesBackEscaped) {
    std::string body = savedSettings;
    std::string label = R"(Cam</script><script>alert(1)</script>&)";
    body.replace(body.find("Logitech BRIO"), 13, label);
    ASSERT_EQ(save(body).status, 204);
    std::string script = configScript(booth_);
    EXPECT_EQ(script.find("</script"), std::string::npos);
    EXPECT_EQ(script.find('<'), std::string::npos);
    EXPECT_EQ(script.find('&'), std::string::npos);
    EXPECT_NE(
        script.find(
            R"("cameraLabel":"Cam\u003c/script\u003e\u003cscript\u003ealert(1)\u003c/script\u003e\u0026")"),
        std::string::npos)
        << script;
}

// Each case breaks one condition and keeps the others, so every condition is shown to be needed by
// itself. All get the same 403 and text, unlike the operator routes that answer 401 without a
// session.
TEST_F(SettingsRouteTest, RefusesWithoutCommandRuleOrSession) {
    const std::string token = InProcessBooth::token;
    struct Case {
        std::string name;
        ClientRequest request;
    };
    const std::vector<Case> cases = {
        {"no session",
         {.method = "POST", .target = "/api/booth-settings", .headers = commandHeaders(token)}},
        {"GET with session",
         {.method = "GET",
          .target = "/api/booth-settings",
          .headers = {{"Origin", "http://127.0.0.1:41876"},
                      {"X-Y4-Token", token},
                      {"Cookie", cookie_}}}},
        {"no token",
         {.method = "POST",
          .target = "/api/booth-settings",
          .headers = {{"Origin", "http://127.0.0.1:41876"}, {"Cookie", cookie_}}}},
        {"foreign origin",
         {.method = "POST",
          .target = "/api/booth-settings",
          .headers = {{"Origin", "http://evil.example"},
                      {"X-Y4-Token", token},
                      {"Cookie", cookie_}}}},
    };
    // Copied by value because the cases are const and each request still needs its body. The body
    // is valid, so it cannot be the reason for the refusal.
    for (auto c : cases) {
        SCOPED_TRACE(c.name);
        c.request.body = savedSettings;
        auto response = booth_.send(c.request);
        EXPECT_EQ(response.status, 403);
        EXPECT_EQ(response.body, "Ange administratörskoden.\n");
    }
    // Moving the booth's clock by exactly the session length is enough to end the session; the
    // same cookie is then refused.
    booth_.clock().advance(adminSessionLength);
    EXPECT_EQ(save(savedSettings).status, 403);
    EXPECT_FALSE(fs::exists(settingsFile(booth_.home())));
}

TEST_F(SettingsRouteTest, RefusedBodiesLeaveTheFileUntouched) {
    ASSERT_EQ(save(savedSettings).status, 204);
    // Trailing spaces are valid after a JSON value, so this body tests the size limit alone. The
    // final comparison shows that the padding is not stored: the file again holds the bare record
    // and a newline.
    std::string padded = savedSettings + std::string(8192 - savedSettings.size(), ' ');
    ASSERT_EQ(save(padded).status, 204) << "a body of exactly 8192 bytes is read whole";

    std::string extraMember = savedSettings;
    extraMember.insert(1, R"("theme":"dark",)");
    std::string badScene = savedSettings;
    badScene.replace(badScene.find(R"("hue":300)"), 9, R"("hue":-1)");
    // Sizes sit one past their limits: padded plus a space is 8193 bytes, and the label has 1025.
    // That label's body stays far below 8192 bytes, so the label limit is what refuses it. Its
    // tail starts at the quote that closes the original label, index 29 of the record.
    const std::vector<std::pair<std::string, std::string>> bodies = {
        {"extra member", extraMember},
        {"second object", savedSettings + savedSettings},
        {"trailing text", savedSettings + "x"},
        {"over 8192 bytes", padded + " "},
        {"invalid scene", badScene},
        {"label of 1025 bytes", R"({"cameraLabel":")" + std::string(1025, 'x') +
                                    savedSettings.substr(savedSettings.find(R"(","autoPrint")"))},
        {"malformed", "{"},
        {"empty", ""},
    };
    for (const auto& [name, body] : bodies) {
        SCOPED_TRACE(name);
        auto response = save(body);
        EXPECT_EQ(response.status, 400);
        EXPECT_EQ(response.body, "Ogiltiga inställningar.\n");
    }
    EXPECT_EQ(readText(settingsFile(booth_.home())), savedSettings + "\n");
}

// The largest label accepted, one byte below the refused length in the test above.
TEST_F(SettingsRouteTest, ALabelOf1024BytesIsSaved) {
    std::string body = R"({"cameraLabel":")" + std::string(1024, 'x') +
                       savedSettings.substr(savedSettings.find(R"(","autoPrint")"));
    EXPECT_EQ(save(body).status, 204);
    EXPECT_EQ(readText(settingsFile(booth_.home())), body + "\n");
}

TEST_F(SettingsRouteTest, AFailedWriteKeepsTheCurrentRecordAndLeavesNoTemporaryFile) {
    ASSERT_EQ(save(savedSettings).status, 204);
    fs::path path = settingsFile(booth_.home());
    // A folder in the file's place: the final rename cannot replace it.
    fs::remove(path);
    // The subfolder also keeps the folder from being empty, so a plain remove could not clear the
    // way for the new file.
    fs::create_directories(path / "blocked");

    std::string other = savedSettings;
    other.replace(other.find("Logitech BRIO"), 13, "Other camera");
    auto response = save(other);
    EXPECT_EQ(response.status, 500);
    EXPECT_EQ(response.body, "Kunde inte spara inställningarna på datorn.\n");
    // The scripts still show the first record although its file is gone, so they are served from
    // memory, and a failed write must not replace that copy.
    EXPECT_EQ(configScript(booth_, "/api/booth-defaults.js"),
              "window.Y4SavedSettings=" + savedSettings + ";");
    EXPECT_TRUE(fs::is_directory(path / "blocked"));
    EXPECT_TRUE(temporaryFiles(path.parent_path()).empty());
}

TEST_F(SettingsRouteTest, ConcurrentSavesLeaveOneWholeBody) {
    std::vector<std::string> bodies;
    // Labels run from 8 bytes (i = 0) to 708 (i = 7), all within the 1024-byte limit, so every
    // save must succeed.
    for (int i = 0; i < 8; ++i) {
        std::string body = savedSettings;
        // Labels of different lengths make a mixture of two writes visible.
        body.replace(body.find("Logitech BRIO"), 13,
                     "Camera " + std::string(100 * i + 1, static_cast<char>('a' + i)));
        bodies.push_back(body);
    }
    for (int round = 0; round < 5; ++round) {
        std::vector<std::jthread> savers;
        // Sized before the threads start: each one writes its own element, so no lock is needed,
        // and the vector must not grow meanwhile.
        std::vector<int> statuses(bodies.size());
        for (std::size_t i = 0; i < bodies.size(); ++i) {
            // The index is captured by value because the loop goes on changing it while the
            // threads run.
            savers.emplace_back([&, i] { statuses[i] = save(bodies[i]).status; });
        }
        // All savers must have ended before the statuses and the file are read.
        for (auto& saver : savers) {
            saver.join();
        }
        for (int status : statuses) {
            EXPECT_EQ(status, 204);
        }
        fs::path path = settingsFile(booth_.home());
        std::string file = readText(path);
        ASSERT_FALSE(file.empty());
        // Removes the closing newline. The check above matters here, since size() - 1 would wrap
        // around for an empty file.
        std::string record = file.substr(0, file.size() - 1);
        EXPECT_NE(std::find(bodies.begin(), bodies.end(), record), bodies.end()) << file;
        // Whichever save came last on disk must also be the one in memory. Two saves that updated
        // the file and the memory in opposite orders would fail here, even with both bodies whole.
        EXPECT_EQ(configScript(booth_, "/api/booth-defaults.js"),
                  "window.Y4SavedSettings=" + record + ";");
        EXPECT_TRUE(temporaryFiles(path.parent_path()).empty());
    }
}

}  // namespace
}  // namespace y4::test

namespace y4::test {
namespace {

fs::path viewFile(const TempHome& home) {
    return home.configDir() / "Y4 Ruzuvar" / "view.json";
}

// Follows the rest of the configuration script while the guest view is on, and is absent
// otherwise.
const std::string startGuest = "window.Y4StartGuest=true;";

TEST(GuestView, EnteringIsKeptForTheNextStartAndLeavingNeedsTheOperator) {
    std::string kept;
    {
        InProcessBooth booth;
        fs::path file = viewFile(booth.home());
        EXPECT_EQ(configScript(booth), pageConfig("null"));
        // No cookie is passed: entering the guest view needs the page's token but no administrator
        // session.
        EXPECT_EQ(booth.command("/api/booth-view", R"({"guest":true})").status, 204);
        EXPECT_EQ(readText(file), "{\"guest\":true}\n");
        EXPECT_EQ(configScript(booth), pageConfig("null") + startGuest);
        // The defaults script is the saved settings alone.
        EXPECT_EQ(configScript(booth, "/api/booth-defaults.js"), "window.Y4SavedSettings=null;");

        // A guest cannot take the booth out of the guest view; the operator can.
        auto refused = booth.command("/api/booth-view", R"({"guest":false})");
        EXPECT_EQ(refused.status, 403);
        EXPECT_EQ(refused.body, "Ange administratörskoden.\n");
        EXPECT_EQ(readText(file), "{\"guest\":true}\n");
        // Read while the first booth still exists, as the file lies in that booth's home; the
        // second booth gets the text written into its own.
        kept = readText(file);
    }
    // A booth started again (after a crash, a power cut) finds the guest view in the file.
    InProcessBooth again([&](const TempHome& home) { writeText(viewFile(home), kept); });
    EXPECT_EQ(configScript(again), pageConfig("null") + startGuest);
    // The same command that was refused above succeeds with the session cookie as third argument.
    // Leaving writes false to the file and does not delete it.
    EXPECT_EQ(again.command("/api/booth-view", R"({"guest":false})", again.unlock()).status, 204);
    EXPECT_EQ(readText(viewFile(again.home())), "{\"guest\":false}\n");
    EXPECT_EQ(configScript(again), pageConfig("null"));
}

TEST(GuestView, RefusesForeignCommandsAndBodiesOtherThanTheOneFlag) {
    InProcessBooth booth;
    // The object must hold one true or false under "guest" and nothing more. The last body is
    // valid JSON of 314 bytes, 300 spaces and 14 for the object, and is refused for its length, a
    // far lower limit than for settings.
    const std::vector<std::string> bodies = {R"({"guest":"true"})",
                                             R"({"guest":1})",
                                             R"({"guest":true,"x":1})",
                                             R"({})",
                                             "[true]",
                                             R"({"guest":true}{"guest":true})",
                                             "",
                                             std::string(300, ' ') + R"({"guest":true})"};
    for (const std::string& body : bodies) {
        auto answer = booth.command("/api/booth-view", body);
        EXPECT_EQ(answer.status, 400) << body;
        EXPECT_EQ(answer.body, "Ogiltigt läge.\n") << body;
    }
    // Has the right origin but no token, so it is refused before its valid body can take effect.
    ClientRequest foreign{.method = "POST",
                          .target = "/api/booth-view",
                          .headers = {{"Origin", "http://127.0.0.1:41876"}},
                          .body = R"({"guest":true})"};
    EXPECT_EQ(booth.send(foreign).status, 403);
    EXPECT_EQ(booth.send({.target = "/api/booth-view"}).status, 405);
    // None of the refused requests may create the file, or the next start could open in the guest
    // view.
    EXPECT_FALSE(fs::exists(viewFile(booth.home())));
    EXPECT_EQ(configScript(booth), pageConfig("null"));
}

// An unusable view file counts as no guest view, and the booth still starts. The number 1 is not
// taken for true, and the last text lacks its closing brace.
TEST(GuestView, ADamagedViewFileMeansTheStudio) {
    for (const std::string text : {"", "{\"guest\":1}", "true", "{\"guest\":true"}) {
        InProcessBooth booth([&](const TempHome& home) { writeText(viewFile(home), text); });
        EXPECT_EQ(configScript(booth), pageConfig("null")) << text;
    }
}

// An absent "alwaysGuest" does not invalidate the file: the other settings are kept and the script
// shows the member as false. The 19 characters removed include the leading comma, which keeps the
// JSON valid; the 18 replaced below do not.
TEST(GuestView, ASettingsFileOfAnEarlierVersionStartsWithoutTheGuestPreference) {
    std::string earlier = savedSettings;
    earlier.replace(earlier.find(R"(,"alwaysGuest":true)"), 19, "");
    InProcessBooth booth([&](const TempHome& home) { writeText(settingsFile(home), earlier); });
    std::string expected = savedSettings;
    expected.replace(expected.find(R"("alwaysGuest":true)"), 18, R"("alwaysGuest":false)");
    EXPECT_EQ(configScript(booth), pageConfig(expected));
}

}  // namespace
}  // namespace y4::test
