// Printing in the real Windows executable under Wine: the carried print.ps1 goes to
// PowerShell as its command text with the three variables. Wine's own powershell.exe does
// nothing, so the tests' stand-in takes its place in the booth's prefix; it records what it
// was given and answers as a print script would. Without the Windows booth (Y4_WINE_BOOTH)
// there is nothing to run: the Linux booth's printing is tested against a private CUPS.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

#include "tests/printing/printing_booth.h"
#include "tests/support/booth_process.h"

namespace y4::test {
namespace {

namespace fs = std::filesystem;

// The stand-in's record: "<length>:<bytes>\n" per item.
std::vector<std::string> readRecord(const fs::path& path) {
    std::string text = readFile(path);
    std::vector<std::string> items;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t colon = text.find(':', at);
        std::size_t length = std::stoul(text.substr(at, colon - at));
        items.push_back(text.substr(colon + 1, length));
        at = colon + 1 + length + 1;
    }
    return items;
}

class WindowsPrinting : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* standIn = std::getenv("Y4_WINE_POWERSHELL");
        if (!wineBooth() || standIn == nullptr) {
            GTEST_SKIP() << "runs against the Windows booth under Wine (scripts/test-windows.sh)";
        }
        standIn_ = standIn;
    }

    // Starts the booth with the stand-in in place of C:\windows\system32\powershell.exe.
    void start() {
        booth_.emplace(BoothProcess::Options{
            // Wine runs its own powershell.exe from system32 unless told to take the file.
            .environment = {"WINEDLLOVERRIDES=powershell.exe=n", "Y4_STANDIN_PLAY=booth",
                            R"(Y4_STANDIN_QUEUES=["RX1 Studio","RX1 Offline"])",
                            R"(Y4_STANDIN_RECORD=C:\standin)"},
            .beforeStart = [this](const TempHome& home) {
                home.wine()->install(standIn_, home.wine()->system32() / "powershell.exe");
            }});
        ASSERT_FALSE(booth_->token().empty()) << booth_->errorOutput();
    }

    fs::path record(const std::string& mode) const {
        return booth_->home().wine()->path() / "drive_c" / ("standin." + mode);
    }

    ClientResponse command(const std::string& target, const std::string& body,
                           std::vector<std::pair<std::string, std::string>> extra) {
        ClientRequest request{.method = "POST",
                              .target = target,
                              .headers = commandHeaders(booth_->token()),
                              .body = body};
        for (auto& header : extra) {
            request.headers.push_back(std::move(header));
        }
        return booth_->send(request);
    }

    std::string unlock() {
        ClientResponse opened = command("/api/admin/unlock", R"({"pin":"9274"})",
                                        {{"Content-Type", "application/json"}});
        std::string cookie = opened.header("Set-Cookie");
        return cookie.substr(0, cookie.find(';'));
    }

    ClientResponse print(const std::string& queue, const std::string& job,
                         const std::string& picture) {
        std::string encoded;
        for (char c : queue) {
            encoded += c == ' ' ? std::string("%20") : std::string(1, c);
        }
        return command("/api/print?queue=" + encoded, picture,
                       {{"X-Y4-Job", job}, {"Content-Type", "image/jpeg"}});
    }

    fs::path standIn_;
    std::optional<BoothProcess> booth_;
};

TEST_F(WindowsPrinting, ListsChoosesAndPrintsThroughPowerShell) {
    start();
    std::string admin = unlock();
    ClientResponse listed =
        booth_->send({.target = "/api/printers", .headers = {{"Cookie", admin}}});
    ASSERT_EQ(listed.status, 200) << listed.body;
    EXPECT_EQ(listed.body, jsonText({"RX1 Offline", "RX1 Studio"}));
    const std::string script = readFile(fs::path(Y4_SOURCE_DIR) / "printing" / "print.ps1");
    EXPECT_EQ(readRecord(record("list")),
              (std::vector<std::string>{"-NoProfile", "-NonInteractive", "-Command", script,
                                        "Y4_MODE=list",
                                        "Y4_QUEUE=", "Y4_PHOTO=", "PHOTO_BYTES=missing"}));

    ASSERT_EQ(command("/api/printer-selection", R"({"queue":"RX1 Studio"})",
                      {{"Cookie", admin}, {"Content-Type", "application/json"}})
                  .status,
              204);
    std::string picture = smallPicture();
    ClientResponse printed = print("RX1 Studio", jobA, picture);
    EXPECT_EQ(printed.status, 204) << printed.body;
    auto items = readRecord(record("print"));
    ASSERT_EQ(items.size(), 8u);
    EXPECT_EQ(items[3], script);
    EXPECT_EQ(items[4], "Y4_MODE=print");
    EXPECT_EQ(items[5], "Y4_QUEUE=RX1 Studio");
    // The picture lay in the user's temporary folder while the script ran, and is gone.
    EXPECT_TRUE(std::regex_match(items[6],
                                 std::regex(R"(Y4_PHOTO=C:\\users\\[^\\]+\\Temp\\y4-[0-9]+\.jpg)")))
        << items[6];
    EXPECT_EQ(items[7], "PHOTO_BYTES=" + std::to_string(picture.size()));
    EXPECT_TRUE(filesStartingWith(booth_->home().tempDir(), "y4-").empty());

    // A queue the script cannot print on: the booth says so and keeps the job.
    ASSERT_EQ(command("/api/printer-selection", R"({"queue":"RX1 Offline"})",
                      {{"Cookie", admin}, {"Content-Type", "application/json"}})
                  .status,
              204);
    EXPECT_EQ(print("RX1 Offline", jobB, picture).status, 502);
    EXPECT_EQ(booth_->terminate(), 0);
}

}  // namespace
}  // namespace y4::test
