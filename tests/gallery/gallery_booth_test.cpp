// The photo routes of the real executable, from intake to export.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <boost/json/parse.hpp>
#include <thread>

#include "tests/gallery/gallery_fixture.h"
#include "tests/gallery/jpeg_fixtures.h"
#include "tests/support/booth_process.h"

namespace y4::test {
namespace {

// Follows one series and one saved photo through a single running booth. The steps build on each
// other: listing, image and export need the series stored first and the cookie that unlocking
// gives.
TEST(GalleryBooth, StoresListsServesAndExports) {
    BoothProcess booth;
    // Sends a POST with the booth's token. Further headers, such as the content type or the
    // cookie, are added by the call that needs them.
    auto command = [&](const std::string& target, const std::string& body, NamedParts extra = {}) {
        ClientRequest request{.method = "POST",
                              .target = target,
                              .headers = commandHeaders(booth.token()),
                              .body = body};
        for (auto& header : extra) {
            request.headers.push_back(std::move(header));
        }
        return booth.send(request);
    };
    ClientResponse stored =
        command(std::string("/api/gallery/series?id=") + seriesA, multipartBody(seriesImages()),
                {{"Content-Type", "multipart/form-data; boundary=y4bound"}});
    ASSERT_EQ(stored.status, 204) << stored.body;
    fs::path gallery = booth.home().picturesDir() / "Y4 Ruzodir";
    // Comparing the whole folder listing also shows that no temporary receiving folder is left
    // beside the series.
    EXPECT_EQ(entryNames(gallery / "Serier"), std::vector<std::string>{seriesA});

    ClientResponse saved = command("/api/save", makeJpeg(120, 180));
    ASSERT_EQ(saved.status, 200) << saved.body;
    // The booth chooses the file name, so the test has to take it from the answer before it can
    // look for the file.
    std::string savedName(boost::json::parse(saved.body).at("name").as_string());
    EXPECT_TRUE(fs::is_regular_file(gallery / "Exporter" / savedName));

    // Before unlocking, a request without the cookie may not list the series.
    EXPECT_EQ(booth.send({.target = "/api/gallery/series"}).status, 401);
    ClientResponse unlocked =
        command("/api/admin/unlock", R"({"pin":"9274"})", {{"Content-Type", "application/json"}});
    ASSERT_EQ(unlocked.status, 204) << unlocked.body;
    std::string cookie = unlocked.header("Set-Cookie");
    // Set-Cookie may carry attributes after the first semicolon. Only the name=value pair before
    // it belongs in a Cookie header.
    cookie = cookie.substr(0, cookie.find(';'));

    ClientResponse listed =
        booth.send({.target = "/api/gallery/series", .headers = {{"Cookie", cookie}}});
    ASSERT_EQ(listed.status, 200);
    auto items = boost::json::parse(listed.body).at("items").as_array();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].at("id").as_string(), seriesA);

    ClientResponse image =
        booth.send({.target = std::string("/api/gallery/image?id=") + seriesA + "&part=shot2",
                    .headers = {{"Cookie", cookie}}});
    EXPECT_EQ(image.status, 200);
    // The images come back byte for byte: shot2 is the entry at index 1 of the posted list, and
    // the sheet exported below is the one at index 3.
    EXPECT_EQ(image.body, seriesImages()[1].second);

    // The export goes through the same helper, so it carries both the token and the admin cookie.
    ClientResponse exported = command(
        std::string("/api/gallery/export?id=") + seriesA + "&part=sheet", "", {{"Cookie", cookie}});
    ASSERT_EQ(exported.status, 200) << exported.body;
    std::string exportName(boost::json::parse(exported.body).at("name").as_string());
    EXPECT_EQ(readFile(gallery / "Exporter" / exportName), seriesImages()[3].second);
    EXPECT_EQ(booth.terminate(), 0);
}

// Holds an upload half sent while the booth is interrupted, then finishes it. The request is
// written to a bare socket because the test has to pause in the middle of the body.
TEST(GalleryBooth, AnInterruptLetsTheSeriesInProgressArrive) {
    BoothProcess booth;
    ASSERT_FALSE(booth.token().empty());
    std::string body = multipartBody(seriesImages());
    // Content-Length names the full body, so the booth keeps waiting after the first half.
    // "Connection: close" lets the reading loop below end when the booth closes its side.
    std::string head = std::string("POST /api/gallery/series?id=") + seriesA +
                       " HTTP/1.1\r\nHost: 127.0.0.1:41876\r\nOrigin: http://127.0.0.1:41876\r\n"
                       "X-Y4-Token: " +
                       booth.token() +
                       "\r\nContent-Type: multipart/form-data; boundary=y4bound\r\n"
                       "Content-Length: " +
                       std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
    int fd = connectLoopback(41876);
    ASSERT_GE(fd, 0);
    // Both halves are cut at the same index, so an odd size loses no byte: 101 bytes go as 50 and
    // 51.
    std::string first = head + body.substr(0, body.size() / 2);
    // With MSG_NOSIGNAL a connection closed by the booth shows up as a failed send instead of a
    // SIGPIPE that would end the test program.
    ASSERT_EQ(::send(fd, first.data(), first.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(first.size()));
    // The series is arriving once its receiving folder exists.
    fs::path series = booth.home().picturesDir() / "Y4 Ruzodir" / "Serier";
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    auto receiving = [&] {
        std::error_code none;
        // The series folder may not exist yet. With the error code, opening it then gives an empty
        // listing instead of an exception, and the poll goes on.
        for (const auto& entry : fs::directory_iterator(series, none)) {
            if (entry.path().filename().string().rfind(".ny-", 0) == 0) {
                return true;
            }
        }
        return false;
    };
    while (!receiving() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The loop above also ends when its 60 seconds are up, so the folder is looked for once more
    // before the interrupt.
    ASSERT_TRUE(receiving());
    // Interrupting only now makes sure that the booth is already in the middle of the request.
    booth.interrupt();
    // The booth waits for the request it is reading.
    EXPECT_FALSE(booth.waitForExit(std::chrono::milliseconds(500)).has_value());
    std::string rest = body.substr(body.size() / 2);
    EXPECT_EQ(::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(rest.size()));
    std::string answer;
    char buffer[4096];
    // Reads until the booth closes the connection (0) or an error occurs (-1). The answer may
    // arrive in several pieces.
    for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) {
        answer.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    EXPECT_EQ(parseResponse(answer).status, 204) << answer;
    // The receiving folder is gone and the series stands under its own id, so the late half was
    // stored as usual.
    EXPECT_EQ(entryNames(series), std::vector<std::string>{seriesA});
    auto code = booth.waitForExit(std::chrono::seconds(60));
    // No value means that the booth is still running after 60 seconds. The test has to stop here,
    // before the code is read.
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 0);
}

// A symbolic link stands where the booth keeps its series. The upload must fail, and nothing may
// be written through the link.
TEST(GalleryBooth, RefusesALinkPlantedUnderThePicturesFolder) {
    BoothProcess booth;
    fs::path gallery = booth.home().picturesDir() / "Y4 Ruzodir";
    fs::path elsewhere = booth.home().root() / "elsewhere";
    fs::create_directories(elsewhere);
    // The link's parent folder has to exist before the link is made, and the link has to be in
    // place before the first upload.
    fs::create_directories(gallery);
    fs::create_directory_symlink(elsewhere, gallery / "Serier");
    ClientRequest request{.method = "POST",
                          .target = std::string("/api/gallery/series?id=") + seriesA,
                          .headers = commandHeaders(booth.token()),
                          .body = multipartBody(seriesImages())};
    request.headers.emplace_back("Content-Type", "multipart/form-data; boundary=y4bound");
    ClientResponse linked = booth.send(request);
    EXPECT_EQ(linked.status, 500);
    EXPECT_EQ(linked.body, "Kunde inte öppna seriemappen.\n");
    EXPECT_TRUE(fs::is_empty(elsewhere));
    // The refused upload must leave the booth able to end normally, with status 0.
    EXPECT_EQ(booth.terminate(), 0);
}

}  // namespace
}  // namespace y4::test
