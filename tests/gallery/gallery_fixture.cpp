/*
 * Supplies the requests, sample images and file checks the gallery tests share. The constructor
 * puts the gallery's routes on the router that the in-process server calls, so a request travels
 * through server.send, the router and the gallery. The get and exportImage helpers send a cookie
 * naming the session that openSession opens, and are refused for want of one until it has run.
 */
#include "tests/gallery/gallery_fixture.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>

#include "tests/gallery/jpeg_fixtures.h"

namespace y4::test {

const NamedParts& seriesImages() {
    // Tests pick entries by position, [3] for the sheet and [4] for the thumb, so the order must
    // stay.
    static const NamedParts images = {
        {"shot1", makeJpeg(1008, 567, 95)}, {"shot2", makeJpeg(1008, 567, 94)},
        {"shot3", makeJpeg(1008, 567, 93)}, {"sheet", makeJpeg(1200, 1800, 95)},
        {"thumb", makeJpeg(352, 198, 90)},
    };
    return images;
}

std::string multipartBody(const NamedParts& parts, const std::string& boundary) {
    std::string body;
    for (const auto& [name, content] : parts) {
        body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name +
                "\"; filename=\"" + name + ".jpg\"\r\nContent-Type: image/jpeg\r\n\r\n";
        body += content;
        // This line break belongs to the delimiter that follows, not to the image, so the stored
        // bytes match the content exactly.
        body += "\r\n";
    }
    return body + "--" + boundary + "--\r\n";
}

// A file that cannot be opened reads as an empty string.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

unsigned modeOf(const fs::path& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    // lstat reports on a link itself, and the mask drops the file type bits. A missing path gives
    // 0.
    return info.st_mode & 07777;
}

std::vector<std::string> entryNames(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        names.push_back(entry.path().filename().string());
    }
    // Directory order is unspecified, so sorting makes comparisons repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

GalleryTest::GalleryTest() {
    gallery.registerRoutes(router);
}

void GalleryTest::openSession() {
    admin.openSession("test-session");
}

ClientResponse GalleryTest::postSeries(const std::string& id, const std::string& body,
                                       const std::string& contentType) {
    ClientRequest request;
    request.method = "POST";
    request.target = "/api/gallery/series?id=" + id;
    request.headers = commandHeaders(testToken);
    request.headers.emplace_back("Content-Type", contentType);
    request.body = body;
    return server.send(request);
}

ClientResponse GalleryTest::get(const std::string& target, NamedParts extraHeaders) {
    ClientRequest request;
    request.target = target;
    request.headers = {{"Cookie", "Y4Admin=test-session"}};
    for (auto& header : extraHeaders) {
        request.headers.push_back(std::move(header));
    }
    return server.send(request);
}

ClientResponse GalleryTest::exportImage(const std::string& query, bool withToken) {
    ClientRequest request;
    request.method = "POST";
    request.target = "/api/gallery/export?" + query;
    if (withToken) {
        request.headers = commandHeaders(testToken);
    }
    // Appended after the assignment above, which would have replaced it.
    request.headers.emplace_back("Cookie", "Y4Admin=test-session");
    return server.send(request);
}

}  // namespace y4::test
