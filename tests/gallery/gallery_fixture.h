#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "admin/admin.h"
#include "gallery/gallery.h"
#include "http/router.h"
#include "tests/gallery/booth_fixture.h"
#include "tests/support/padded_jpeg.h"
#include "tests/support/temp_home.h"

namespace y4::test {

namespace fs = std::filesystem;

using NamedParts = std::vector<std::pair<std::string, std::string>>;

// The five images the page sends for a series: three 1008 × 567 shots and a 1200 × 1800
// sheet at quality 95, and a 352 × 198 thumb. Made once.
const NamedParts& seriesImages();

// A multipart/form-data body with one file part per entry, closed by the final delimiter.
std::string multipartBody(const NamedParts& parts, const std::string& boundary = "y4bound");

std::string readFile(const fs::path& path);
void writeFile(const fs::path& path, const std::string& bytes);
unsigned modeOf(const fs::path& path);
// Names of the entries of a folder, sorted; empty when it does not exist.
std::vector<std::string> entryNames(const fs::path& folder);

inline constexpr const char* seriesA = "0f8fad5b-d9cb-469f-a165-70867728950e";
inline constexpr const char* seriesB = "7c9e6679-7425-40de-944b-e07fc1f90ae7";

// A gallery in a temporary home, served in process with an administrator session that
// tests open and close.
class GalleryTest : public ::testing::Test {
  protected:
    GalleryTest();

    void openSession();
    fs::path galleryDir() const { return home.picturesDir() / "Y4 Ruzodir"; }
    fs::path seriesDir() const { return galleryDir() / "Serier"; }
    fs::path exportDir() const { return galleryDir() / "Exporter"; }

    ClientResponse postSeries(
        const std::string& id, const std::string& body,
        const std::string& contentType = "multipart/form-data; boundary=y4bound");
    ClientResponse get(const std::string& target, NamedParts extraHeaders = {});
    ClientResponse exportImage(const std::string& query, bool withToken = true);

    TempHome home;
    AdminAccess admin;
    PhotoGallery gallery{[this] { return Result<fs::path>(home.picturesDir()); }, admin, testToken};
    http::Router router;
    FrontServer server{[this](http::Request& request) { return router.serve(request); }};
};

}  // namespace y4::test
