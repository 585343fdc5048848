// The photo routes of the real executable, from intake to export.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "tests/gallery/gallery_fixture.h"
#include "tests/gallery/jpeg_fixtures.h"
#include "tests/support/booth_process.h"

namespace y4::test {
namespace {

TEST(GalleryBooth, StoresListsServesAndExports) {
    BoothProcess booth;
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
    EXPECT_EQ(entryNames(gallery / "Serier"), std::vector<std::string>{seriesA});

    ClientResponse saved = command("/api/save", makeJpeg(120, 180));
    ASSERT_EQ(saved.status, 200) << saved.body;
    std::string savedName(boost::json::parse(saved.body).at("name").as_string());
    EXPECT_TRUE(fs::is_regular_file(gallery / "Exporter" / savedName));

    EXPECT_EQ(booth.send({.target = "/api/gallery/series"}).status, 401);
    ClientResponse unlocked =
        command("/api/admin/unlock", R"({"pin":"9274"})", {{"Content-Type", "application/json"}});
    ASSERT_EQ(unlocked.status, 204) << unlocked.body;
    std::string cookie = unlocked.header("Set-Cookie");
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
    EXPECT_EQ(image.body, seriesImages()[1].second);

    ClientResponse exported = command(
        std::string("/api/gallery/export?id=") + seriesA + "&part=sheet", "", {{"Cookie", cookie}});
    ASSERT_EQ(exported.status, 200) << exported.body;
    std::string exportName(boost::json::parse(exported.body).at("name").as_string());
    EXPECT_EQ(readFile(gallery / "Exporter" / exportName), seriesImages()[3].second);
    EXPECT_EQ(booth.terminate(), 0);
}

TEST(GalleryBooth, RefusesALinkPlantedUnderThePicturesFolder) {
    BoothProcess booth;
    fs::path gallery = booth.home().picturesDir() / "Y4 Ruzodir";
    fs::path elsewhere = booth.home().root() / "elsewhere";
    fs::create_directories(elsewhere);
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
    EXPECT_EQ(booth.terminate(), 0);
}

}  // namespace
}  // namespace y4::test
