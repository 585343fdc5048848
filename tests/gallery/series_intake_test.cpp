/*
 * Posts photo series as multipart bodies to the gallery server and checks the status, the Swedish
 * answer text and what is left on disk. A complete series has five images: three shots, a sheet
 * and a thumb. While it arrives, the intake collects it in a receiving folder beside the finished
 * series and then renames that folder to the series id. Many tests therefore list the series
 * folder afterwards, since a leftover receiving folder would show up there. Others hold a request
 * open halfway or run several at once, to see what happens when two intakes of one series meet.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tests/gallery/gallery_fixture.h"
#include "tests/gallery/jpeg_fixtures.h"

namespace y4::test {
namespace {

// The series images with one of them replaced (or, with an empty content, left out).
NamedParts replaced(const std::string& name, const std::string& content) {
    // The order of the parts is kept, and the new content takes the place of the old. A name that
    // is not among the images gives the series back unchanged.
    NamedParts parts;
    for (const auto& part : seriesImages()) {
        if (part.first != name) {
            parts.push_back(part);
        } else if (!content.empty()) {
            parts.emplace_back(name, content);
        }
    }
    return parts;
}

class SeriesIntakeTest : public GalleryTest {};

// A request sent in two pieces on one connection, so that a test can act in between.
class SplitRequest {
  public:
    // connected_ is worked out from socket_, which is declared first and so already set. A failed
    // connection is not thrown but makes send return false, which the test then asserts on.
    explicit SplitRequest(std::uint16_t port)
        : socket_(connectLoopback(port)), connected_(socket_ >= 0) {}
    ~SplitRequest() { ::close(socket_); }
    // The destructor closes the socket, so a copy would close the same descriptor a second time.
    SplitRequest(const SplitRequest&) = delete;
    SplitRequest& operator=(const SplitRequest&) = delete;

    bool send(std::string_view bytes) {
        while (connected_ && !bytes.empty()) {
            // The system may take only part of the bytes, hence the loop. With MSG_NOSIGNAL a
            // connection closed by the server gives an error here instead of a SIGPIPE that would
            // end the whole test program.
            ssize_t sent = ::send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent <= 0) {
                return false;
            }
            bytes.remove_prefix(static_cast<std::size_t>(sent));
        }
        return connected_;
    }

    // Everything the server writes until it closes.
    ClientResponse answer() {
        std::string raw;
        char chunk[4096];
        // recv returns 0 only when the other side closes, so the request must ask for "Connection:
        // close" or this would keep waiting after the answer.
        for (ssize_t got; (got = ::recv(socket_, chunk, sizeof chunk, 0)) > 0;) {
            raw.append(chunk, static_cast<std::size_t>(got));
        }
        return parseResponse(raw);
    }

  private:
    int socket_;
    bool connected_;
};

TEST_F(SeriesIntakeTest, StoresACompleteSeriesOwnerOnly) {
    ClientResponse answer = postSeries(seriesA, multipartBody(seriesImages()));
    ASSERT_EQ(answer.status, 204) << answer.body;
    fs::path folder = seriesDir() / seriesA;
    for (const auto& [name, content] : seriesImages()) {
        EXPECT_EQ(readFile(folder / (name + ".jpg")), content) << name;
        EXPECT_EQ(modeOf(folder / (name + ".jpg")), 0600u);
    }
    // The exact count shows that nothing but the five images was put in the folder, and the next
    // check that no receiving folder stayed beside it.
    EXPECT_EQ(entryNames(folder).size(), 5u);
    EXPECT_EQ(entryNames(seriesDir()), std::vector<std::string>{seriesA});
    for (const fs::path& dir : {galleryDir(), seriesDir(), folder}) {
        EXPECT_EQ(modeOf(dir), 0700u) << dir;
    }
}

TEST_F(SeriesIntakeTest, AcceptsAnyOrderAndMixedMultipart) {
    // The images are sent last to first. The boundary differs from the usual one too, so it has to
    // be taken from the Content-Type header.
    NamedParts parts(seriesImages().rbegin(), seriesImages().rend());
    EXPECT_EQ(postSeries(seriesA, multipartBody(parts, "other"), "multipart/mixed; boundary=other")
                  .status,
              204);
    EXPECT_EQ(entryNames(seriesDir() / seriesA).size(), 5u);
}

TEST_F(SeriesIntakeTest, ASecondPostOfTheSameSeriesChangesNothing) {
    ASSERT_EQ(postSeries(seriesA, multipartBody(seriesImages())).status, 204);
    auto before = fs::last_write_time(seriesDir() / seriesA / "sheet.jpg");
    // Not even the body is looked at.
    ClientResponse again = postSeries(seriesA, "not multipart at all", "text/plain");
    EXPECT_EQ(again.status, 204);
    EXPECT_EQ(fs::last_write_time(seriesDir() / seriesA / "sheet.jpg"), before);
    EXPECT_EQ(entryNames(seriesDir()), std::vector<std::string>{seriesA});
}

TEST_F(SeriesIntakeTest, RefusesBadRequestsAndLeavesNoTrace) {
    const std::string body = multipartBody(seriesImages());
    const std::string sheet = seriesImages()[3].second;
    const std::string thumb = seriesImages()[4].second;
    NamedParts repeated = seriesImages();
    // The second shot2 goes in directly behind the first, at index 2. Its content is the valid
    // image again, so only the repeated name can be the reason for refusal.
    repeated.insert(repeated.begin() + 2, {"shot2", seriesImages()[1].second});
    NamedParts unknown = seriesImages();
    unknown.insert(unknown.begin(), {"shot4", thumb});
    // An empty contentType stands for the usual multipart header with the boundary y4bound. The
    // size cases lie one step past a limit: 1025 pixels against 1024, 524,289 bytes against 512 ×
    // 1024, and 12,582,913 bytes against 12 × 1024 × 1024. A body that ends in the framing counts
    // as a bad request (400), whereas one that ends inside an image shows up as a failed save
    // (500).
    struct Case {
        const char* what;
        std::string id;
        std::string body;
        std::string contentType;
        int status;
        const char* text;
    } cases[] = {
        {"capital hex id", "0F8FAD5B-D9CB-469F-A165-70867728950E", body, "", 400,
         "Ogiltig fotoserie."},
        {"id without hyphens", "0f8fad5bd9cb469fa16570867728950e", body, "", 400,
         "Ogiltig fotoserie."},
        {"no id", "", body, "", 400, "Ogiltig fotoserie."},
        {"not multipart", seriesA, body, "image/jpeg", 400, "JPEG-bilder saknas."},
        {"no boundary", seriesA, body, "multipart/form-data", 400, "JPEG-bilder saknas."},
        {"broken framing", seriesA, body.substr(0, 60), "", 400, "Ofullständig bildserie."},
        {"body ends inside an image", seriesA, body.substr(0, 2000), "", 500,
         "Kunde inte spara bilden."},
        {"four images", seriesA, multipartBody(replaced("shot3", "")), "", 400,
         "Bildserien är ofullständig."},
        {"second shot2", seriesA, multipartBody(repeated), "", 400, "Okänd eller upprepad bild."},
        {"unknown part", seriesA, multipartBody(unknown), "", 400, "Okänd eller upprepad bild."},
        {"thumb 1025 wide", seriesA, multipartBody(replaced("thumb", makeJpeg(1025, 100))), "", 400,
         "Ogiltig JPEG eller för stor bild."},
        {"thumb 1025 high", seriesA, multipartBody(replaced("thumb", makeJpeg(100, 1025))), "", 400,
         "Ogiltig JPEG eller för stor bild."},
        {"thumb of 524,289 bytes", seriesA,
         multipartBody(replaced("thumb", paddedJpeg(thumb, 524'289))), "", 400,
         "Ogiltig JPEG eller för stor bild."},
        {"sheet of 12,582,913 bytes", seriesA,
         multipartBody(replaced("sheet", paddedJpeg(sheet, 12'582'913))), "", 400,
         "Ogiltig JPEG eller för stor bild."},
        {"sheet without end marker", seriesA,
         multipartBody(replaced("sheet", sheet.substr(0, sheet.size() - 1))), "", 400,
         "Ogiltig JPEG eller för stor bild."},
        {"shot that is no JPEG", seriesA, multipartBody(replaced("shot1", "\xFF\xD9 text")), "",
         400, "Ogiltig JPEG eller för stor bild."},
        {"frame 0 wide", seriesA,
         multipartBody(replaced("shot1", withFrameSize(seriesImages()[0].second, 0, 567))), "", 400,
         "Ogiltig JPEG eller för stor bild."},
        {"frame 0 high", seriesA, multipartBody(replaced("thumb", withFrameSize(thumb, 352, 0))),
         "", 400, "Ogiltig JPEG eller för stor bild."},
        {"too many pixels", seriesA,
         multipartBody(replaced("shot2", withFrameSize(seriesImages()[1].second, 5000, 2501))), "",
         400, "Ogiltig JPEG eller för stor bild."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string type =
            c.contentType.empty() ? "multipart/form-data; boundary=y4bound" : c.contentType;
        ClientResponse answer = postSeries(c.id, c.body, type);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.body, std::string(c.text) + "\n");
        // Checked after each case, because all of them share one home and a folder left by an
        // earlier case would otherwise be blamed on a later one.
        EXPECT_TRUE(entryNames(seriesDir()).empty());
    }
}

TEST_F(SeriesIntakeTest, TakesImagesUpToTheirLimits) {
    NamedParts parts = replaced("sheet", paddedJpeg(seriesImages()[3].second, 12'582'912));
    // The lambda reads the old list while it builds the new one, and the assignment happens only
    // once it has returned. The thumb uses quality 50 to keep 1024 × 1024 pixels small enough to
    // be padded up to exactly 524,288 bytes.
    parts = [&] {
        NamedParts out;
        for (auto& part : parts) {
            out.emplace_back(part.first, part.first == "thumb"
                                             ? paddedJpeg(makeJpeg(1024, 1024, 50), 524'288)
                                             : part.second);
        }
        return out;
    }();
    ASSERT_EQ(postSeries(seriesA, multipartBody(parts)).status, 204);
    EXPECT_EQ(fs::file_size(seriesDir() / seriesA / "sheet.jpg"), 12'582'912u);
    EXPECT_EQ(fs::file_size(seriesDir() / seriesA / "thumb.jpg"), 524'288u);
}

TEST_F(SeriesIntakeTest, ABodyOverFortyMebibytesFailsInsideAPart) {
    // Four images just under their own limit add up to more than the body may hold.
    NamedParts parts;
    // Each image has 12,000,000 bytes, below the 12,582,912 allowed for one. Three come to
    // 36,000,000, so the limit of 41,943,040 is passed about 5.9 million bytes into the sheet,
    // while an image is being stored. That is why the answer is 500 and not the 400 of a body cut
    // off between parts.
    for (const char* name : {"shot1", "shot2", "shot3", "sheet"}) {
        parts.emplace_back(name, paddedJpeg(seriesImages()[0].second, 12'000'000));
    }
    parts.emplace_back("thumb", seriesImages()[4].second);
    ClientResponse answer = postSeries(seriesA, multipartBody(parts));
    EXPECT_EQ(answer.status, 500);
    EXPECT_EQ(answer.body, "Kunde inte spara bilden.\n");
    EXPECT_TRUE(entryNames(seriesDir()).empty());
}

// The series body behind a preamble of `size` bytes (text before the first delimiter,
// which readers pass over).
std::string bodyWithPreamble(std::size_t size) {
    constexpr std::size_t lineLength = 1000;  // 998 letters and a line break
    std::string preamble;
    // Whole lines are added as long as they fit, and line breaks make up the rest, so the result
    // has exactly the size asked for. For 2500 that is two lines of 1000 bytes and 500 line
    // breaks. Either way the text ends in a line break, so the first delimiter starts on a line of
    // its own.
    while (preamble.size() + lineLength <= size) {
        preamble.append(lineLength - 2, 'p').append("\r\n");
    }
    preamble.append(size - preamble.size(), '\n');
    return preamble + multipartBody(seriesImages());
}

TEST_F(SeriesIntakeTest, ABodyOverFortyMebibytesIsIncomplete) {
    // With the size of the multipart body known, the preamble can place the limit to the byte. A
    // preamble of the limit less this size fills it exactly, and one byte more pushes only the
    // last byte over. With 100 bytes left, the limit falls near the start of the multipart body,
    // before any image is complete.
    const std::size_t parts = multipartBody(seriesImages()).size();
    struct Case {
        const char* what;
        std::size_t preamble;
        int status;
        const char* text;
    } cases[] = {
        {"body of exactly the limit", seriesBodyLimit - parts, 204, ""},
        {"limit passed before the first part", seriesBodyLimit - 100, 400,
         "Ofullständig bildserie.\n"},
        {"limit passed by the last byte", seriesBodyLimit - parts + 1, 400,
         "Ofullständig bildserie.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ClientResponse answer = postSeries(seriesA, bodyWithPreamble(c.preamble));
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.body, c.text);
        EXPECT_EQ(entryNames(seriesDir() / seriesA).size(), c.status == 204 ? 5u : 0u);
        // Without this, a series stored by one case would make the next one answer 204 without its
        // body being looked at.
        fs::remove_all(seriesDir() / seriesA);
    }
}

TEST_F(SeriesIntakeTest, ARenameLostToAFinishedSeriesStillSucceeds) {
    const std::string body = multipartBody(seriesImages());
    // The head is written by hand because the body goes out in two pieces. Content-Length states
    // the full size, so after the first 1000 bytes the server keeps waiting for the remainder.
    std::string head = "POST /api/gallery/series?id=" + std::string(seriesA) +
                       " HTTP/1.1\r\nHost: 127.0.0.1:41876\r\nConnection: close\r\n"
                       "Content-Type: multipart/form-data; boundary=y4bound\r\n"
                       "Content-Length: " +
                       std::to_string(body.size()) + "\r\n";
    for (const auto& [name, value] : commandHeaders(testToken)) {
        head += name + ": " + value + "\r\n";
    }
    SplitRequest request(server.port());
    ASSERT_TRUE(request.send(head + "\r\n" + body.substr(0, 1000)));
    // Once the receiving folder exists, the request is past its look for a stored series.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The server works at its own pace, so the test polls every 5 milliseconds. If nothing appears
    // within 20 seconds the loop ends and the assertion below fails, instead of the test hanging.
    while (entryNames(seriesDir()).empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(entryNames(seriesDir()).size(), 1u);
    // Another intake of the same series finishes first.
    fs::create_directory(seriesDir() / seriesA);
    // The file is what makes the rename fail: a directory can be renamed onto an empty directory,
    // which it then replaces, but not onto one with something in it.
    writeFile(seriesDir() / seriesA / "first.txt", "stored first");
    ASSERT_TRUE(request.send(body.substr(1000)));
    ClientResponse answer = request.answer();
    EXPECT_EQ(answer.status, 204) << answer.body;
    // The late request has to remove its own receiving folder and leave the stored series as it
    // was, with none of its images added.
    EXPECT_EQ(entryNames(seriesDir()), std::vector<std::string>{seriesA});
    EXPECT_EQ(entryNames(seriesDir() / seriesA), std::vector<std::string>{"first.txt"});
}

TEST_F(SeriesIntakeTest, RefusesLinksAndFilesWhereFoldersBelong) {
    fs::path elsewhere = home.root() / "elsewhere";
    fs::create_directories(elsewhere);
    const std::string body = multipartBody(seriesImages());

    fs::create_directories(galleryDir());
    fs::create_directory_symlink(elsewhere, seriesDir());
    ClientResponse linked = postSeries(seriesA, body);
    EXPECT_EQ(linked.status, 500);
    EXPECT_EQ(linked.body, "Kunde inte öppna seriemappen.\n");
    EXPECT_TRUE(fs::is_empty(elsewhere));

    // The link has to go before the gallery folder, since fs::remove deletes a directory only when
    // it is empty. It removes the link and not the folder it points to.
    fs::remove(seriesDir());
    fs::remove(galleryDir());
    writeFile(galleryDir(), "a file");
    ClientResponse file = postSeries(seriesA, body);
    EXPECT_EQ(file.status, 500);
    EXPECT_EQ(file.body, "Kunde inte öppna bildmappen.\n");

    fs::remove(galleryDir());
    fs::create_directory_symlink(elsewhere, galleryDir());
    EXPECT_EQ(postSeries(seriesA, body).status, 500);
    EXPECT_TRUE(fs::is_empty(elsewhere));
}

TEST_F(SeriesIntakeTest, ALinkNamedLikeTheSeriesIsNotTakenForIt) {
    fs::path elsewhere = home.root() / "elsewhere";
    fs::create_directories(elsewhere);
    fs::create_directories(seriesDir());
    // Were the link followed, it would look like a series already stored and the answer would be
    // 204. Instead the intake runs to its end and fails there, because a directory cannot be
    // renamed onto a link. The link must then be the only entry left.
    fs::create_directory_symlink(elsewhere, seriesDir() / seriesA);
    ClientResponse answer = postSeries(seriesA, multipartBody(seriesImages()));
    EXPECT_EQ(answer.status, 500);
    EXPECT_EQ(answer.body, "Kunde inte spara serien.\n");
    EXPECT_TRUE(fs::is_empty(elsewhere));
    EXPECT_EQ(entryNames(seriesDir()), std::vector<std::string>{seriesA});
}

TEST_F(SeriesIntakeTest, RefusesCommandsFromElsewhere) {
    ClientRequest request;
    request.method = "POST";
    request.target = std::string("/api/gallery/series?id=") + seriesA;
    // Here the token is wrong while the origin is a local address, and the body is a complete
    // series.
    request.headers = {{"Origin", "http://127.0.0.1:41876"}, {"X-Y4-Token", "wrong"}};
    request.body = multipartBody(seriesImages());
    ClientResponse answer = server.send(request);
    EXPECT_EQ(answer.status, 403);
    EXPECT_EQ(answer.body, "Otillåten begäran.\n");
    // Not even the gallery folder exists, so the request was refused before anything was created
    // on disk.
    EXPECT_FALSE(fs::exists(galleryDir()));
}

TEST_F(SeriesIntakeTest, ConcurrentIntakesOfOneSeriesLeaveOneCompleteFolder) {
    const std::string body = multipartBody(seriesImages());
    // The vector has its full size before the threads start and is not resized, so each thread can
    // write its own element without a lock.
    std::vector<int> statuses(4);
    std::vector<std::jthread> senders;
    for (std::size_t i = 0; i < statuses.size(); ++i) {
        // The index is captured by value, because the loop changes it while earlier threads may
        // still be running.
        senders.emplace_back([&, i] { statuses[i] = postSeries(seriesB, body).status; });
    }
    // The joins come before the statuses are read; otherwise the comparison could run while
    // threads are still writing them.
    for (auto& sender : senders) {
        sender.join();
    }
    // Whether a request finds the series already stored or loses the rename at the end, it reports
    // success, so all four answers must be 204.
    EXPECT_EQ(statuses, std::vector<int>(4, 204));
    EXPECT_EQ(entryNames(seriesDir()), std::vector<std::string>{seriesB});
    EXPECT_EQ(entryNames(seriesDir() / seriesB).size(), 5u);
}

}  // namespace
}  // namespace y4::test
