/*
 * Tests the gallery's list, image and export routes against real files in a temporary home. Most
 * requests go through the GalleryTest helpers, while many folders, links and broken pictures are
 * put straight on disk, giving states an upload would not produce. The image tests start from one
 * uploaded series, and the export tests build on the same setup. Some thumbnail tests also take
 * permits from gallery.thumbs or replace gallery.shrink to see when work happens; a test that
 * takes permits must hand them back, and count them exactly.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/json/parse.hpp>
#include <cstdlib>
#include <ctime>
#include <regex>
#include <thread>
#include <vector>

#include "tests/gallery/file_size_limit.h"
#include "tests/gallery/gallery_fixture.h"
#include "tests/gallery/jpeg_fixtures.h"

namespace y4::test {
namespace {

using namespace std::chrono_literals;

// Sets a file's or folder's modification time to `seconds` after 1970.
void setModified(const fs::path& path, std::int64_t seconds) {
    // Access and modification time are set alike. A link is stamped itself rather than its target.
    timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// The padding makes text order follow number order: uuid(1) ends in 000000000001 and sorts before
// uuid(24). The text is 36 characters, plus one for the terminator.
std::string uuid(int n) {
    char text[37];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
    return text;
}

// One entry of the list answer. The time is in milliseconds since 1970, and the tests expect a
// count of 3 for a series and 0 for a single sheet. The defaulted comparison lets whole lists be
// checked at once.
struct ListedItem {
    std::string id;
    std::int64_t created;
    std::int64_t count;
    bool operator==(const ListedItem&) const = default;
};

struct ListPage {
    std::vector<ListedItem> items;
    bool more = false;
};

// Turns a list answer into values that can be compared. ASSERT macros cannot be used in a function
// that returns a value, so text that is not JSON is recorded as a failure and yields an empty
// page.
ListPage parsePage(const std::string& body) {
    boost::system::error_code error;
    auto value = boost::json::parse(body, error);
    ListPage page;
    if (error) {
        ADD_FAILURE() << "not a list page: " << body;
        return page;
    }
    for (const auto& item : value.at("items").as_array()) {
        page.items.push_back({std::string(item.at("id").as_string()), item.at("created").as_int64(),
                              item.at("count").as_int64()});
    }
    page.more = value.at("more").as_bool();
    return page;
}

// Opens the session before each test, so a test of the locked state has to end it first.
class GalleryListTest : public GalleryTest {
  protected:
    void SetUp() override { openSession(); }

    // A series folder (empty: the list does not look inside) with a modification time.
    void makeSeries(const std::string& id, std::int64_t seconds) {
        // The time is set last, because creating something inside the folder afterwards would
        // change it again.
        fs::create_directories(seriesDir() / id);
        setModified(seriesDir() / id, seconds);
    }
};

// Covers the two grounds for a 401: no open session, and a request the browser marks as cross-site
// even though its cookie is valid.
TEST_F(GalleryListTest, NeedsTheOperator) {
    admin.endSession();
    ClientResponse locked = get("/api/gallery/series");
    EXPECT_EQ(locked.status, 401);
    EXPECT_EQ(locked.body, "Öppna galleriet med administratörskoden.\n");
    openSession();
    ClientResponse crossSite = get("/api/gallery/series", {{"Sec-Fetch-Site", "cross-site"}});
    EXPECT_EQ(crossSite.status, 401);
    ClientResponse sameSite = get("/api/gallery/series", {{"Sec-Fetch-Site", "same-origin"}});
    EXPECT_EQ(sameSite.status, 200);
    EXPECT_EQ(sameSite.header("Cross-Origin-Resource-Policy"), "same-origin");
    EXPECT_EQ(sameSite.header("Cache-Control"), "no-store");
}

TEST_F(GalleryListTest, AnEmptyGalleryIsAnEmptyList) {
    ClientResponse answer = get("/api/gallery/series");
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.header("Content-Type"), "application/json");
    EXPECT_EQ(answer.body, "{\"items\":[],\"more\":false}\n");
    // Reading the list must not create the gallery folder as a side effect.
    EXPECT_FALSE(fs::exists(galleryDir()));
}

// Uses 25 series, one more than a page holds. Newest first, uuid(24) down to uuid(1) fill the
// first page and uuid(0) is left alone at offset 24.
TEST_F(GalleryListTest, PagesThroughNewestFirst) {
    for (int i = 0; i < 25; ++i) {
        makeSeries(uuid(i), 1'700'000'000 + i);
    }
    // An offset that is present but empty counts as the first page.
    ListPage first = parsePage(get("/api/gallery/series?offset=").body);
    ASSERT_EQ(first.items.size(), 24u);
    EXPECT_TRUE(first.more);
    // The folder time of 1'700'000'024 seconds comes back multiplied by 1000.
    EXPECT_EQ(first.items[0], (ListedItem{uuid(24), 1'700'000'024'000, 3}));
    EXPECT_EQ(first.items[23].id, uuid(1));
    ListPage last = parsePage(get("/api/gallery/series?offset=24").body);
    EXPECT_EQ(last.items, (std::vector<ListedItem>{{uuid(0), 1'700'000'000'000, 3}}));
    EXPECT_FALSE(last.more);
    // Offset 25 is just past the last of the 25 items. The 17-digit offset still fits in 64 bits,
    // so it is a valid number that merely lies beyond the end.
    for (const char* offset : {"25", "1000", "99999999999999999"}) {
        ClientResponse answer = get(std::string("/api/gallery/series?offset=") + offset);
        ASSERT_EQ(answer.status, 200) << offset << ": " << answer.body;
        ListPage beyond = parsePage(answer.body);
        EXPECT_TRUE(beyond.items.empty());
        EXPECT_FALSE(beyond.more);
    }
    // Leaving the offset out and giving 0 both mean the first page.
    for (const char* target : {"/api/gallery/series", "/api/gallery/series?offset=0"}) {
        EXPECT_EQ(parsePage(get(target).body).items.size(), 24u) << target;
    }
    // The last value has 21 digits and does not fit in 64 bits, so it is refused instead of being
    // treated as a page beyond the end. An encoded space is refused too, unlike the empty value
    // above.
    for (const char* offset : {"-1", "abc", "1.5", "1e3", "%20", "999999999999999999999"}) {
        ClientResponse bad = get(std::string("/api/gallery/series?offset=") + offset);
        EXPECT_EQ(bad.status, 400) << offset;
        EXPECT_EQ(bad.body, "Ogiltig sida.\n");
    }
}

// With equal times the id decides, which keeps the order stable from one page request to the next.
TEST_F(GalleryListTest, OrdersEqualTimesByIdDescending) {
    makeSeries(seriesA, 1'700'000'000);
    makeSeries(seriesB, 1'700'000'000);
    ListPage page = parsePage(get("/api/gallery/series").body);
    ASSERT_EQ(page.items.size(), 2u);
    EXPECT_EQ(page.items[0].id, seriesB);  // "7c9e..." sorts after "0f8f..."
    EXPECT_EQ(page.items[1].id, seriesA);
}

TEST_F(GalleryListTest, ListsSingleSheetsByTheLocalTimeInTheirNames) {
    // Central European time, one hour ahead of UTC in winter and two in summer.
    const char* savedZone = std::getenv("TZ");
    // Copied because setenv may invalidate the pointer that getenv returned.
    std::string previous = savedZone ? savedZone : "";
    // A POSIX rule string, which needs no zone database. Its sign runs the other way: CET-1 is one
    // hour ahead of UTC. The rules start summer time on the last Sunday of March and end it on the
    // last Sunday of October.
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
    fs::create_directories(galleryDir());
    const std::string winter = "Y4-20240131-120000-7.jpg";
    const std::string summer = "Y4-20240701-120000-12345678901234567890.jpg";
    // The first two names are valid, the summer one with the longest serial accepted, 20 digits.
    // The others each break one rule: month 13, day 32, 30 February, hour 24, no serial, a serial
    // of 21 digits, a small y, and the ending .jpeg.
    for (const std::string& name :
         {winter, summer, std::string("Y4-20241301-120000-1.jpg"),
          std::string("Y4-20240132-120000-1.jpg"), std::string("Y4-20240230-120000-1.jpg"),
          std::string("Y4-20240131-240000-1.jpg"), std::string("Y4-20240131-120000-.jpg"),
          std::string("Y4-20240131-120000-123456789012345678901.jpg"),
          std::string("y4-20240131-120000-1.jpg"), std::string("Y4-20240131-120000-1.jpeg")}) {
        // One byte is enough, since the list goes by the name and does not need a readable
        // picture.
        writeFile(galleryDir() / name, "x");
    }
    fs::create_directories(galleryDir() / "Y4-20240131-120001-1.jpg");  // a folder
    // The link has a valid name and points to a listed sheet, so being a link is the one reason to
    // leave it out.
    fs::create_symlink(galleryDir() / winter, galleryDir() / "Y4-20240131-120002-1.jpg");
    ListPage page = parsePage(get("/api/gallery/series").body);
    // The zone belongs to the whole process, so it is put back for later tests. An unset variable
    // is removed again, because an empty TZ is not the same as none.
    if (savedZone) {
        setenv("TZ", previous.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
    // Noon on 1 July is 10:00 UTC, or 1'719'828'000 seconds, and noon on 31 January is 11:00 UTC,
    // or 1'706'698'800. The file times, which are the moment of the test, play no part.
    EXPECT_EQ(page.items, (std::vector<ListedItem>{{summer, 1'719'828'000'000, 0},
                                                   {winter, 1'706'698'800'000, 0}}));
}

// Surrounds one real series with near misses: a folder with a dot name, an id in capitals, a plain
// file and a link, the last two under well-formed ids.
TEST_F(GalleryListTest, ListsOnlyRealSeriesFolders) {
    makeSeries(seriesA, 1'700'000'000);
    fs::create_directories(seriesDir() / ".ny-ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    fs::create_directories(seriesDir() / "0F8FAD5B-D9CB-469F-A165-70867728950E");
    writeFile(seriesDir() / seriesB, "a file named like a series");
    fs::path elsewhere = home.root() / "elsewhere";
    fs::create_directories(elsewhere);
    fs::create_directory_symlink(elsewhere, seriesDir() / uuid(5));
    ListPage page = parsePage(get("/api/gallery/series").body);
    EXPECT_EQ(page.items, (std::vector<ListedItem>{{seriesA, 1'700'000'000'000, 3}}));
}

TEST_F(GalleryListTest, ALinkInPlaceOfTheSeriesFolderIsAnError) {
    fs::path elsewhere = home.root() / "elsewhere";
    // The target holds a well-formed series, so following the link would give a list with one item
    // instead of the error.
    fs::create_directories(elsewhere / seriesA);
    fs::create_directories(galleryDir());
    fs::create_directory_symlink(elsewhere, seriesDir());
    ClientResponse answer = get("/api/gallery/series");
    EXPECT_EQ(answer.status, 500);
    EXPECT_EQ(answer.body, "Kunde inte läsa galleriet.\n");
}

// Uploads seriesA through the real route before each test, so the images read back are those the
// gallery stored itself. The upload also creates the gallery folder that storeSheet writes into.
class GalleryImageTest : public GalleryTest {
  protected:
    void SetUp() override {
        openSession();
        ASSERT_EQ(postSeries(seriesA, multipartBody(seriesImages())).status, 204);
    }

    // Nothing is percent-encoded here, so parts such as "../sheet" reach the route as written.
    std::string image(const std::string& id, const std::string& part) {
        return "/api/gallery/image?id=" + id + "&part=" + part;
    }

    // Puts a single sheet on disk without going through a route. The returned file name doubles as
    // the id in image requests.
    std::string storeSheet(const std::string& name, const std::string& bytes) {
        writeFile(galleryDir() / name, bytes);
        return name;
    }
};

TEST_F(GalleryImageTest, ServesStoredImagesWithRangesAndConditions) {
    for (const auto& [name, content] : seriesImages()) {
        ClientResponse answer = get(image(seriesA, name));
        ASSERT_EQ(answer.status, 200) << name;
        EXPECT_EQ(answer.body, content);
        EXPECT_EQ(answer.header("Content-Type"), "image/jpeg");
        EXPECT_EQ(answer.header("X-Content-Type-Options"), "nosniff");
        EXPECT_EQ(answer.header("Cross-Origin-Resource-Policy"), "same-origin");
        EXPECT_EQ(answer.header("Cache-Control"), "no-store");
    }
    const std::string sheet = seriesImages()[3].second;
    ClientResponse first = get(image(seriesA, "sheet"));
    // Both ends of a byte range are included, so 10-19 is ten bytes.
    ClientResponse range = get(image(seriesA, "sheet"), {{"Range", "bytes=10-19"}});
    EXPECT_EQ(range.status, 206);
    EXPECT_EQ(range.body, sheet.substr(10, 10));
    // Sending the server's own Last-Modified value back must count as unchanged.
    ClientResponse unchanged =
        get(image(seriesA, "sheet"), {{"If-Modified-Since", first.header("Last-Modified")}});
    EXPECT_EQ(unchanged.status, 304);
}

TEST_F(GalleryImageTest, MakesThumbnailsOfSingleSheetsByNearestNeighbour) {
    // The longer side is limited to 320 and the other follows, rounded down: 1200 × 320 / 1800
    // gives 213. Smaller pictures are not enlarged. For 2000 × 5 the height would be 5 × 320 /
    // 2000, which rounds down to 0, so it is held at 1.
    struct Case {
        int width;
        int height;
        int thumbWidth;
        int thumbHeight;
    } cases[] = {{1200, 1800, 213, 320}, {300, 200, 300, 200}, {2000, 5, 320, 1}, {1, 1, 1, 1}};
    int serial = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        std::string name = storeSheet("Y4-20240131-120000-" + std::to_string(serial++) + ".jpg",
                                      makeJpeg(c.width, c.height, 100));
        ClientResponse answer = get(image(name, "thumb"));
        ASSERT_EQ(answer.status, 200) << answer.body;
        EXPECT_EQ(answer.header("Content-Type"), "image/jpeg");
        EXPECT_EQ(answer.header("X-Content-Type-Options"), "nosniff");
        DecodedJpeg thumb = decodeJpeg(answer.body);
        ASSERT_EQ(thumb.width, c.thumbWidth);
        ASSERT_EQ(thumb.height, c.thumbHeight);
        // Each thumbnail pixel shows the colour of its source pixel, up to JPEG's losses.
        for (auto [x, y] : {std::pair{0, 0},
                            {thumb.width / 2, thumb.height / 3},
                            {thumb.width - 1, thumb.height - 1}}) {
            unsigned char expected[3];
            // Integer division picks the source pixel, as nearest neighbour does. In the 213 × 320
            // thumbnail the last pixel (212, 319) comes from (1194, 1794) of the 1200 × 1800
            // sheet.
            gradientColour(x * c.width / thumb.width, y * c.height / thumb.height, c.width,
                           c.height, expected);
            // Pixels lie row after row with three bytes apiece.
            const unsigned char* got = &thumb.rgb[(std::size_t(y) * thumb.width + x) * 3];
            // The first two channels are compared, with a tolerance of 24 levels out of 255.
            for (int channel = 0; channel < 2; ++channel) {
                EXPECT_NEAR(got[channel], expected[channel], 24) << x << "," << y;
            }
        }
    }
    // The stored sheet itself, for both "sheet" and the series' own thumb.
    std::string sheet = makeJpeg(40, 60);
    std::string name = storeSheet("Y4-20240131-120000-99.jpg", sheet);
    EXPECT_EQ(get(image(name, "sheet")).body, sheet);
    EXPECT_EQ(get(image(seriesA, "thumb")).body, seriesImages()[4].second);
}

// The example tables of the JPEG standard (Annex K), row after row, scaled as the IJG
// encoder scales them for a quality of 50 to 100.
std::array<int, 64> standardTable(bool chroma, int quality) {
    static constexpr std::array<int, 64> luma = {
        16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
        14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
        18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
        49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
    std::array<int, 64> table{};
    for (std::size_t i = 0; i < 64; ++i) {
        std::size_t row = i / 8;
        std::size_t column = i % 8;
        static constexpr int chromaCorner[4][4] = {
            {17, 18, 24, 47}, {18, 21, 26, 66}, {24, 26, 56, 99}, {47, 66, 99, 99}};
        // The chroma table is 99 everywhere outside its top left 4 × 4 corner, so that corner is
        // enough to store.
        int base = !chroma ? luma[i] : (row < 4 && column < 4 ? chromaCorner[row][column] : 99);
        // This formula holds from quality 50 upwards. At 78 the scale is 44, so the first luma
        // entry becomes (16 × 44 + 50) / 100 = 7 and a chroma 99 becomes 44. At 100 the scale is
        // 0, and the clamp raises each entry to 1, as a divisor must not be 0.
        int scale = 200 - 2 * quality;
        table[i] = std::clamp((base * scale + 50) / 100, 1, 255);
    }
    return table;
}

TEST_F(GalleryImageTest, EncodesThumbnailsAtQuality78) {
    // The sheet is saved at 95, so tables for 78 can only come from encoding the thumbnail anew.
    std::string name = storeSheet("Y4-20240131-120000-1.jpg", makeJpeg(900, 600, 95));
    ClientResponse answer = get(image(name, "thumb"));
    ASSERT_EQ(answer.status, 200);
    auto tables = quantisationTables(answer.body);
    ASSERT_EQ(tables.size(), 2u);
    // The first table is for brightness and the second for colour.
    EXPECT_EQ(tables[0], standardTable(false, 78));
    EXPECT_EQ(tables[1], standardTable(true, 78));
}

// Separates damage a decoder can pass over from damage that loses picture data. Two refusals are
// told apart by their text: bytes that are no JPEG at all, and a JPEG whose scan cannot be
// decoded.
TEST_F(GalleryImageTest, ThumbnailsWhatDecodesAndRefusesTheRest) {
    const std::string good = makeJpeg(64, 64);
    const std::string strayBytes("\x12\x34", 2);
    const std::string end("\xFF\xD9", 2);
    // A header that parses and an end marker, but scan data that is garbage.
    std::string garbageScan = good.substr(0, good.size() / 2) + std::string(200, '\x00') + end;
    std::string afterStart = good;
    // Offset 2 is directly behind the two-byte start marker.
    afterStart.insert(2, strayBytes);
    std::string beforeFrame = good;
    beforeFrame.insert(frameHeaderOffset(good), strayBytes);
    struct Case {
        const char* what;
        std::string bytes;
        int status;
        const char* body;
    } cases[] = {
        {"not a jpeg", "not a jpeg" + end, 422, "Ogiltig bild.\n"},
        {"garbage scan data", garbageScan, 422, "Kunde inte läsa bilden.\n"},
        {"scan data cut short", good.substr(0, good.size() * 2 / 3) + end, 422,
         "Kunde inte läsa bilden.\n"},
        // Decoders pass over stray bytes between segments with only a warning.
        {"stray bytes after the start marker", afterStart, 200, nullptr},
        {"stray bytes before the frame header", beforeFrame, 200, nullptr},
    };
    // Serial 9 keeps the reference sheet clear of the names the loop uses, 1 to 5.
    const std::string expected =
        get(image(storeSheet("Y4-20240131-120000-9.jpg", good), "thumb")).body;
    ASSERT_EQ(decodeJpeg(expected).width, 64);
    int serial = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string name =
            storeSheet("Y4-20240131-120000-" + std::to_string(serial++) + ".jpg", c.bytes);
        ClientResponse answer = get(image(name, "thumb"));
        EXPECT_EQ(answer.status, c.status);
        // The stray bytes cost nothing: the same thumbnail as the clean picture's.
        EXPECT_EQ(answer.body, c.body ? std::string(c.body) : expected);
    }
}

// Each refusal gives the same 404 text, whether the id is malformed, the image is absent or a link
// stands in its place.
TEST_F(GalleryImageTest, FindsNothingOutsideStoredImages) {
    fs::path elsewhere = home.root() / "elsewhere";
    fs::create_directories(elsewhere);
    // A real sheet behind the links, so following one would answer 200 and show up here.
    writeFile(elsewhere / "sheet.jpg", seriesImages()[3].second);
    fs::create_directory_symlink(elsewhere, seriesDir() / seriesB);
    fs::create_directories(seriesDir() / uuid(1));
    fs::create_symlink(elsewhere / "sheet.jpg", seriesDir() / uuid(1) / "sheet.jpg");
    fs::create_directories(seriesDir() / uuid(2));
    // One byte more than 12 MiB.
    writeFile(seriesDir() / uuid(2) / "sheet.jpg", std::string(12'582'913, 'x'));
    fs::create_symlink(elsewhere / "sheet.jpg", galleryDir() / "Y4-20240131-120000-5.jpg");
    // This sheet exists, so the request for its shot1 fails because of the part and not for lack
    // of a file.
    storeSheet("Y4-20240131-120000-6.jpg", makeJpeg(8, 8));
    const std::pair<std::string, std::string> missing[] = {
        {seriesA, "shot4"},
        {seriesA, ""},
        {seriesA, "../sheet"},
        {"../Serier/" + std::string(seriesA), "sheet"},
        {uuid(3), "sheet"},                     // no such series
        {seriesB, "sheet"},                     // a link in place of the series folder
        {uuid(1), "sheet"},                     // a link in place of the image
        {uuid(2), "sheet"},                     // larger than any stored image may be
        {"Y4-20240131-120000-5.jpg", "sheet"},  // a link in place of a single sheet
        {"Y4-20240131-120000-6.jpg", "shot1"},  // single sheets have no shots
        {"Y4-20241331-120000-6.jpg", "sheet"},
    };
    for (const auto& [id, part] : missing) {
        ClientResponse answer = get(image(id, part));
        EXPECT_EQ(answer.status, 404) << id << " " << part;
        EXPECT_EQ(answer.body, "404 page not found\n");
    }
    admin.endSession();
    // The image is there, yet the missing session is reported first.
    EXPECT_EQ(get(image(seriesA, "sheet")).status, 401);
}

TEST_F(GalleryImageTest, ThumbnailsWaitForOneOfTwoPermits) {
    std::string name = storeSheet("Y4-20240131-120000-1.jpg", makeJpeg(600, 400));
    // Takes both permits, so the request below has to wait until the other thread returns one.
    gallery.thumbs.acquire();
    gallery.thumbs.acquire();
    std::jthread releaser([&] {
        std::this_thread::sleep_for(300ms);
        gallery.thumbs.release();
    });
    auto started = std::chrono::steady_clock::now();
    ClientResponse answer = get(image(name, "thumb"));
    // The releaser's 300 ms may begin a little before the clock is read, hence the lower bound of
    // 250 ms.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 250ms);
    releaser.join();
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(decodeJpeg(answer.body).width, 320);
    // The permit came back: both can be taken again.
    EXPECT_TRUE(gallery.thumbs.try_acquire());
    // Two permits are held at this point: the one the releaser did not return and the one just
    // taken. Both go back.
    gallery.thumbs.release();
    gallery.thumbs.release();
}

// Thumbnail requests arriving all at once: each gets the thumbnail of its own sheet, and no
// more than two are made at the same time.
TEST_F(GalleryImageTest, SimultaneousThumbnailRequestsShareTwoPermits) {
    std::vector<std::string> names;
    for (int i = 0; i < 3; ++i) {
        names.push_back(storeSheet("Y4-20240131-12000" + std::to_string(i) + "-1.jpg",
                                   makeJpeg(400 + 100 * i, 300)));
    }
    std::atomic<int> making = 0;
    std::atomic<int> mostAtOnce = 0;
    // Stands in for the real shrinking step to count how many calls overlap, then does the real
    // work. It uses the test's local variables by reference, so the clients must be finished
    // before those go away.
    gallery.shrink = [&](const RgbImage& sheet) {
        int now = ++making;
        int most = mostAtOnce;
        // Raises the recorded maximum without a lock. A failed exchange loads the current value
        // into most, so the loop ends once the stored maximum is at least now.
        while (now > most && !mostAtOnce.compare_exchange_weak(most, now)) {
        }
        std::this_thread::sleep_for(20ms);  // long enough for the others to try their turn
        --making;
        return nearestThumbnail(sheet);
    };
    std::vector<std::jthread> clients;
    for (int c = 0; c < 6; ++c) {
        clients.emplace_back([&, c] {
            for (int i = 0; i < 3; ++i) {
                // Clients start at different sheets: client 0 asks for 0, 1, 2 and client 1 for 1,
                // 2, 0. Different sheets are therefore requested at the same time.
                std::size_t sheet = static_cast<std::size_t>(c + i) % names.size();
                ClientResponse answer = get(image(names[sheet], "thumb"));
                ASSERT_EQ(answer.status, 200) << answer.body;
                EXPECT_EQ(decodeJpeg(answer.body).width, 320);
                // The widths 400, 500 and 600 give heights of 240, 192 and 160, so the height
                // tells whose thumbnail came back.
                EXPECT_EQ(decodeJpeg(answer.body).height,
                          300 * 320 / (400 + 100 * static_cast<int>(sheet)));
            }
        });
    }
    // Destroying a jthread joins it, so the counters are final when they are read below.
    clients.clear();
    EXPECT_GE(mostAtOnce, 1);
    EXPECT_LE(mostAtOnce, 2);
    EXPECT_EQ(making, 0);
}

// Checks both ways out of thumbnail making, success and a decoding error. A permit lost on either
// would leave none for the check after the request.
TEST_F(GalleryImageTest, HoldsThePermitUntilTheThumbnailIsDoneOrHasFailed) {
    const std::string good = storeSheet("Y4-20240131-120000-1.jpg", makeJpeg(600, 400));
    const std::string whole = makeJpeg(64, 64);
    // Half the scan is gone but the end marker is there, so the file gets as far as the decoder
    // and fails in it.
    const std::string cut =
        storeSheet("Y4-20240131-120000-2.jpg", whole.substr(0, whole.size() / 2) + "\xFF\xD9");
    std::atomic<int> shrunk = 0;
    std::atomic<bool> permitFreeMeanwhile = false;
    gallery.shrink = [&](const RgbImage& sheet) {
        // The test holds one permit, so the other must be the request's right now.
        if (gallery.thumbs.try_acquire()) {
            // Recorded in a flag and checked at the end, since this runs inside the request. The
            // permit is returned at once so that the count stays right.
            permitFreeMeanwhile = true;
            gallery.thumbs.release();
        }
        ++shrunk;
        return nearestThumbnail(sheet);
    };
    // Leaves exactly one permit for the requests, which makes a free one during shrinking a sure
    // sign that the request holds none.
    gallery.thumbs.acquire();
    struct Case {
        const std::string& name;
        int status;
    } cases[] = {{good, 200}, {cut, 422}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(get(image(c.name, "thumb")).status, c.status);
        // Done or failed, the request has given its permit back.
        ASSERT_TRUE(gallery.thumbs.try_acquire());
        gallery.thumbs.release();
    }
    // The cut sheet fails while decoding, before the shrinking step, so the good one is counted
    // alone.
    EXPECT_EQ(shrunk, 1);
    EXPECT_FALSE(permitFreeMeanwhile);
    gallery.thumbs.release();
}

// Builds its own gallery instead of using the fixture, because the client must be able to hang up
// on a server listening on a real port.
TEST(GalleryThumbnailWait, GivesUpWhenTheClientLeaves) {
    TempHome home;
    AdminAccess admin;
    admin.openSession("s");
    PhotoGallery gallery([&] { return Result<fs::path>(home.picturesDir()); }, admin, "");
    http::Router router;
    gallery.registerRoutes(router);
    // No upload has run here, so the folder has to be made by hand.
    fs::create_directories(home.picturesDir() / "Y4 Ruzodir");
    writeFile(home.picturesDir() / "Y4 Ruzodir" / "Y4-20240131-120000-1.jpg", makeJpeg(50, 50));
    gallery.thumbs.acquire();
    gallery.thumbs.acquire();
    // Declared after the gallery and router it calls, so it is destroyed before them.
    TestServer server(frontHandler([&](http::Request& request) { return router.serve(request); }));
    ClientRequest request;
    request.target = "/api/gallery/image?id=Y4-20240131-120000-1.jpg&part=thumb";
    request.headers = {{"Cookie", "Y4Admin=s"}};
    // The client waits half a second, then hangs up.
    EXPECT_EQ(send(server.port(), request, 500).status, 0);
    // With both permits still taken, the request can only end by giving up its wait.
    EXPECT_TRUE(server.shutdown(5s));
    // Released only after the shutdown. Earlier, the waiting request could have got a permit and
    // ended that way instead.
    gallery.thumbs.release();
    gallery.thumbs.release();
}

// Takes over the uploaded seriesA and the helpers of the image tests.
class GalleryExportTest : public GalleryImageTest {};

TEST_F(GalleryExportTest, CopiesImagesUnderNewNames) {
    std::set<std::string> names;
    // The sheet is exported twice on purpose: the second copy must get a new name instead of
    // replacing the first.
    for (const char* part : {"sheet", "shot2", "sheet"}) {
        ClientResponse answer = exportImage(std::string("id=") + seriesA + "&part=" + part);
        ASSERT_EQ(answer.status, 200) << answer.body;
        EXPECT_EQ(answer.header("Content-Type"), "application/json");
        std::string name(boost::json::parse(answer.body).at("name").as_string());
        EXPECT_TRUE(
            std::regex_match(name, std::regex(std::string("Y4-") + part + "-[A-Z2-7]{26}\\.jpg")))
            << name;
        EXPECT_EQ(readFile(exportDir() / name),
                  readFile(seriesDir() / seriesA / (std::string(part) + ".jpg")));
        // Copies are readable and writable by their owner alone, and the folder below is closed to
        // others as well.
        EXPECT_EQ(modeOf(exportDir() / name), 0600u);
        names.insert(name);
    }
    EXPECT_EQ(names.size(), 3u);
    EXPECT_EQ(modeOf(exportDir()), 0700u);
    // Single sheets lie directly in the gallery folder, not in a series, but export the same way.
    std::string sheet = makeJpeg(30, 20);
    writeFile(galleryDir() / "Y4-20240131-120000-1.jpg", sheet);
    ClientResponse single = exportImage("id=Y4-20240131-120000-1.jpg&part=sheet");
    ASSERT_EQ(single.status, 200);
    EXPECT_EQ(
        readFile(exportDir() / std::string(boost::json::parse(single.body).at("name").as_string())),
        sheet);
}

// Sends requests that fail at successive checks. The status shows which check answered: the
// method, the session, the token, the part, and then whether the image exists.
TEST_F(GalleryExportTest, ChecksInTheRightOrder) {
    ClientRequest get;
    get.target = std::string("/api/gallery/export?id=") + seriesA + "&part=sheet";
    get.headers = {{"Cookie", "Y4Admin=test-session"}};
    // The method is left at its default here, where exportImage would set POST.
    EXPECT_EQ(server.send(get).status, 405);

    EXPECT_EQ(exportImage(std::string("id=") + seriesA + "&part=sheet", false).status, 403);
    // The series does have a stored thumb, so this is a refusal to export that part and not a
    // missing file.
    ClientResponse thumb = exportImage(std::string("id=") + seriesA + "&part=thumb");
    EXPECT_EQ(thumb.status, 400);
    EXPECT_EQ(thumb.body, "Välj en bild eller bildkartan.\n");
    EXPECT_EQ(exportImage(std::string("id=") + seriesB + "&part=sheet").status, 404);
    EXPECT_EQ(exportImage("id=Y4-20240131-120000-1.jpg&part=shot1").status, 404);
    // Without a session the token is not even looked at.
    admin.endSession();
    // Session and token are both missing, and 401 instead of 403 shows that the session is checked
    // first.
    ClientResponse locked = exportImage(std::string("id=") + seriesA + "&part=sheet", false);
    EXPECT_EQ(locked.status, 401);
    EXPECT_EQ(locked.body, "Öppna galleriet med administratörskoden.\n");
    // None of the refused requests may leave an export folder behind.
    EXPECT_FALSE(fs::exists(exportDir()));
}

TEST_F(GalleryExportTest, RefusesALinkInPlaceOfTheExportFolder) {
    fs::path elsewhere = home.root() / "elsewhere";
    fs::create_directories(elsewhere);
    fs::create_directory_symlink(elsewhere, exportDir());
    ClientResponse answer = exportImage(std::string("id=") + seriesA + "&part=sheet");
    EXPECT_EQ(answer.status, 500);
    EXPECT_EQ(answer.body, "Kunde inte skapa exportmappen.\n");
    // The error alone is not enough: nothing may have been written through the link either.
    EXPECT_TRUE(fs::is_empty(elsewhere));
}

TEST_F(GalleryExportTest, LeavesNoPartialCopyWhenTheWriteFails) {
    const std::string query = std::string("id=") + seriesA + "&part=sheet";
    // The sheet has to be larger than the limit set below, or the write would succeed and the test
    // would prove nothing.
    ASSERT_GT(seriesImages()[3].second.size(), 4096u);
    ClientResponse answer;
    {
        // The block confines the limit to this one request, as the export at the end must succeed
        // with the same image.
        FileSizeLimit limit(4096);
        answer = exportImage(query);
    }
    EXPECT_EQ(answer.status, 500);
    EXPECT_EQ(answer.body, "Kunde inte spara bilden.\n");
    EXPECT_TRUE(fs::is_directory(exportDir()));
    // The folder may stay, but without a cut-off copy or a temporary file.
    EXPECT_TRUE(entryNames(exportDir()).empty());
    EXPECT_EQ(exportImage(query).status, 200);
    // One entry shows that the later export worked and that the failed one left nothing beside it.
    EXPECT_EQ(entryNames(exportDir()).size(), 1u);
}

}  // namespace
}  // namespace y4::test
