/*
 * Sends sheets over HTTP to a front server whose route is set up by registerSheetSaving, then
 * compares the answer with what lies in the export folder. Each test has a temporary home, so the
 * folders start out missing and the intake has to create them. The cases cover the stored bytes
 * and permissions, the limits on body and picture size, requests that are refused, links in place
 * of folders, and writes that fail midway. A refused or failed save must leave no file behind.
 */
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>
#include <regex>

#include "gallery/photo_intake.h"
#include "http/router.h"
#include "tests/gallery/booth_fixture.h"
#include "tests/gallery/file_size_limit.h"
#include "tests/gallery/jpeg_fixtures.h"
#include "tests/support/temp_home.h"

namespace y4 {
namespace {

namespace fs = std::filesystem;
using test::ClientRequest;
using test::ClientResponse;

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// lstat reports on a link itself and not on its target. The mask keeps the permission bits
// together with the set-id and sticky bits, so an unexpected special bit also fails a comparison
// with 0600 or 0700.
unsigned modeOf(const fs::path& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info.st_mode & 07777;
}

class SheetSavingTest : public ::testing::Test {
  protected:
    SheetSavingTest() {
        // The pictures folder is looked up through a callback that reads this fixture's home, so
        // the callback must not be used after the fixture is gone.
        registerSheetSaving(router, test::testToken,
                            [this] { return Result<fs::path>(home.picturesDir()); });
    }

    ClientResponse save(const std::string& body, const std::string& method = "POST") {
        ClientRequest request;
        request.method = method;
        request.target = "/api/save";
        request.headers = test::commandHeaders(test::testToken);
        request.headers.emplace_back("Content-Type", "image/jpeg");
        request.body = body;
        return server.send(request);
    }

    fs::path exportDir() const { return home.picturesDir() / "Y4 Ruzodir" / "Exporter"; }

    // A missing export folder counts as empty, so the tests can ask for the number of files before
    // the first save has created it.
    std::vector<fs::path> exported() const {
        std::vector<fs::path> files;
        if (fs::exists(exportDir())) {
            for (const auto& entry : fs::directory_iterator(exportDir())) {
                files.push_back(entry.path());
            }
        }
        return files;
    }

    // The order matters: members are destroyed in reverse, so the server goes first, while the
    // router it calls and the home that the route reads still exist.
    test::TempHome home;
    http::Router router;
    test::FrontServer server{[this](http::Request& request) { return router.serve(request); }};
};

TEST_F(SheetSavingTest, StoresTheSheetByteForByteInANewExportFolder) {
    const std::string sheet = test::makeJpeg(1200, 1800, 95);
    ClientResponse answer = save(sheet);
    ASSERT_EQ(answer.status, 200) << answer.body;
    EXPECT_EQ(answer.header("Content-Type"), "application/json");
    std::smatch match;
    // The expression covers the whole answer, including the line break at its end. Its one group
    // is the file name, made of eight digits, six digits and a number of one to ten digits.
    std::regex shape(R"re(^\{"name":"(Y4-[0-9]{8}-[0-9]{6}-[0-9]{1,10}\.jpg)"\}\n$)re");
    ASSERT_TRUE(std::regex_match(answer.body, match, shape)) << answer.body;
    fs::path stored = exportDir() / match[1].str();
    EXPECT_EQ(readFile(stored), sheet);
    EXPECT_EQ(modeOf(stored), 0600u);
    EXPECT_EQ(modeOf(exportDir()), 0700u);
    EXPECT_EQ(modeOf(exportDir().parent_path()), 0700u);

    // A second save in the same second gets a name of its own.
    ClientResponse again = save(sheet);
    ASSERT_EQ(again.status, 200);
    EXPECT_NE(again.body, answer.body);
    EXPECT_EQ(exported().size(), 2u);
}

TEST_F(SheetSavingTest, ChecksBodySizeAndHeader) {
    const std::string small = test::makeJpeg(32, 32);
    // The padding goes behind the picture, so the header stays readable at any size. The size must
    // not be below that of the small picture, or the unsigned subtraction would wrap around.
    auto padded = [&](std::size_t size) { return small + std::string(size - small.size(), 'p'); };
    // A null text marks a body that is to be stored. The pixel limit lies at 12,500,000: 5000 ×
    // 2500 just fits, while 5000 × 2501 makes 12,505,000. These two, like the picture cut after
    // its frame header, are not decodable as stated, so acceptance rests on the header alone.
    struct Case {
        const char* what;
        std::string body;
        int status;
        const char* text;
    } cases[] = {
        {"exactly the body limit", padded(photoBodyLimit), 200, nullptr},
        {"one byte over the limit", padded(photoBodyLimit + 1), 413, "Bilden är för stor.\n"},
        {"5000 x 2500 pixels", test::withFrameSize(small, 5000, 2500), 200, nullptr},
        {"5000 x 2501 pixels", test::withFrameSize(small, 5000, 2501), 400, "Ogiltig JPEG.\n"},
        {"png", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16), 400, "Ogiltig JPEG.\n"},
        {"empty body", "", 400, "Ogiltig JPEG.\n"},
        {"cut after the frame header", test::cutAfterFrameHeader(small), 200, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto before = exported().size();
        ClientResponse answer = save(c.body);
        EXPECT_EQ(answer.status, c.status) << answer.body;
        if (c.text != nullptr) {
            EXPECT_EQ(answer.body, c.text);
            EXPECT_EQ(answer.header("Content-Type"), "text/plain; charset=utf-8");
            EXPECT_EQ(exported().size(), before);
        } else {
            // The name sits between the 9 characters of {"name":" and the 3 of the closing quote,
            // brace and line break, which is why 12 are taken off the length.
            auto name = answer.body.substr(9, answer.body.size() - 12);
            EXPECT_EQ(readFile(exportDir() / name), c.body);
        }
    }
}

TEST_F(SheetSavingTest, RefusesAnythingButTheBoothCommand) {
    ClientResponse get = save(test::makeJpeg(8, 8), "GET");
    EXPECT_EQ(get.status, 403);
    EXPECT_EQ(get.body, "Otillåten begäran.\n");

    ClientRequest foreign;
    foreign.method = "POST";
    foreign.target = "/api/save";
    // The token is the right one, so it is the foreign origin alone that has to cause the refusal.
    foreign.headers = {{"Origin", "http://evil.example"}, {"X-Y4-Token", test::testToken}};
    foreign.body = test::makeJpeg(8, 8);
    EXPECT_EQ(server.send(foreign).status, 403);
    EXPECT_TRUE(exported().empty());
}

TEST_F(SheetSavingTest, DoesNotFollowALinkPlantedForAFolderOnTheWay) {
    fs::path elsewhere = home.root() / "elsewhere";
    fs::create_directories(elsewhere);
    const fs::path gallery = home.picturesDir() / "Y4 Ruzodir";
    // The first round puts the link in place of the outer folder, the second in place of the inner
    // one under a real outer folder. Clearing with remove_all deletes a link itself and leaves its
    // target alone, so the target can be checked in both rounds.
    for (const fs::path& planted : {gallery, gallery / "Exporter"}) {
        SCOPED_TRACE(planted.filename());
        fs::remove_all(gallery);
        fs::create_directories(planted.parent_path());
        fs::create_directory_symlink(elsewhere, planted);
        ClientResponse answer = save(test::makeJpeg(8, 8));
        EXPECT_EQ(answer.status, 500);
        EXPECT_EQ(answer.body, "Kunde inte skapa bildmappen.\n");
        EXPECT_TRUE(fs::is_empty(elsewhere));
    }
}

TEST_F(SheetSavingTest, LeavesNoPartialFileWhenTheWriteFails) {
    const std::string photo = test::makeJpeg(300, 200);
    // The photo has to be larger than the limit set below, or the write would succeed and the test
    // would show nothing.
    ASSERT_GT(photo.size(), 4096u);
    ClientResponse answer;
    {
        // The limit is confined to this block, so that the second save further down can write the
        // whole photo.
        test::FileSizeLimit limit(4096);
        answer = save(photo);
    }
    EXPECT_EQ(answer.status, 500);
    EXPECT_EQ(answer.body, "Kunde inte spara bilden.\n");
    // The folders made for the failed save stay; only the unfinished file has to go.
    EXPECT_TRUE(fs::is_directory(exportDir()));
    EXPECT_TRUE(exported().empty());
    // The same photo is saved whole once the disk has room.
    EXPECT_EQ(save(photo).status, 200);
    ASSERT_EQ(exported().size(), 1u);
    EXPECT_EQ(readFile(exported()[0]), photo);
}

TEST_F(SheetSavingTest, ReportsAMissingPicturesFolder) {
    http::Router lost;
    // The lookup itself fails here, so the fixture's route cannot be used and a second router with
    // its own server takes its place. The router is declared first and therefore outlives the
    // server that calls it.
    registerSheetSaving(lost, test::testToken, [] { return Result<fs::path>(fail("none")); });
    test::FrontServer lostServer([&](http::Request& request) { return lost.serve(request); });
    ClientRequest request;
    request.method = "POST";
    request.target = "/api/save";
    request.headers = test::commandHeaders(test::testToken);
    request.body = test::makeJpeg(8, 8);
    ClientResponse answer = lostServer.send(request);
    EXPECT_EQ(answer.status, 500);
    EXPECT_EQ(answer.body, "Kunde inte hitta bildmappen.\n");
}

}  // namespace
}  // namespace y4
