// The pieces of a share link: the tag, the path a phone asks for, the Wi-Fi text and the QR
// codes, read back by a real QR reader.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/base64url.h"
#include "share/qr_code.h"
#include "share/share_path.h"
#include "share/share_tags.h"
#include "share/wifi_code.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_home.h"

namespace y4 {
namespace {

namespace fs = std::filesystem;

constexpr const char* seriesA = "0f8fad5b-d9cb-469f-a165-70867728950e";
constexpr const char* seriesB = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
// Both keys have the full 32 bytes; the tests below show that 31 are refused.
const std::string keyA(32, 'a');
const std::string keyB(32, 'b');

// At 6 bits a character, 128 bits take 22 characters: 21 carry 126 bits and the last one carries
// the remaining 2.
TEST(ShareTag, IsTheFirst128BitsOfTheHmacInBase64url) {
    auto tag = shareTag(keyA, seriesA);
    ASSERT_TRUE(tag.has_value());
    EXPECT_EQ(tag->size(), shareTagLength);
    EXPECT_TRUE(hasShareTagForm(*tag));
    // The same id under the same key always gives the same tag; another id or key another.
    EXPECT_EQ(*tag, *shareTag(keyA, seriesA));
    EXPECT_NE(*tag, *shareTag(keyA, seriesB));
    EXPECT_NE(*tag, *shareTag(keyB, seriesA));
}

TEST(ShareTag, MatchesOnlyItsOwnSeriesAndKey) {
    const std::string tag = *shareTag(keyA, seriesA);
    EXPECT_TRUE(shareTagMatches(keyA, seriesA, tag));
    EXPECT_FALSE(shareTagMatches(keyA, seriesB, tag));
    EXPECT_FALSE(shareTagMatches(keyB, seriesA, tag));
    // One character short here and one too many on the next line: a matching beginning is not
    // enough.
    EXPECT_FALSE(shareTagMatches(keyA, seriesA, tag.substr(0, 21)));
    EXPECT_FALSE(shareTagMatches(keyA, seriesA, tag + "A"));
    EXPECT_FALSE(shareTagMatches(keyA, seriesA, ""));
    // Without a key of its full length nothing matches, not even the tag of that key.
    for (const std::string& shortKey : {std::string(), std::string(31, 'a')}) {
        // The tag compared is the one made with the same short key, so the refusal has to come
        // from the length check in matching and not from a differing tag.
        EXPECT_FALSE(shareTagMatches(shortKey, seriesA, *shareTag(shortKey, seriesA)));
    }
    // Every position is changed in turn, to 'B' where it held 'A' and to 'A' elsewhere, so the
    // text always differs. In the last character 'A' and 'B' differ only in bits the tag does not
    // use, and even that must be refused.
    for (std::size_t i = 0; i < tag.size(); ++i) {
        std::string changed = tag;
        changed[i] = changed[i] == 'A' ? 'B' : 'A';
        EXPECT_FALSE(shareTagMatches(keyA, seriesA, changed)) << "character " << i;
    }
}

TEST(ShareKey, IsMadeOnceOwnerOnlyAndKeptAcrossLoads) {
    test::TempHome home;
    const fs::path location = home.configDir() / "Y4 Ruzuvar" / shareKeyFileName;
    auto made = loadOrMakeShareKey(location);
    ASSERT_TRUE(made.has_value()) << made.error().message;
    EXPECT_EQ(made->size(), shareKeySize);
    struct stat info {};
    ASSERT_EQ(::stat(location.c_str(), &info), 0);
    // The mask leaves the permission bits alone; 0600 lets the owner read and write and gives
    // group and others nothing.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // The second load must find the file and return the same key, since a fresh one would
    // invalidate every tag made before.
    EXPECT_EQ(*loadOrMakeShareKey(location), *made);

    // A new key replaces the old one whole, leaving no temporary file beside it.
    ASSERT_TRUE(writeShareKey(location, keyB).has_value());
    EXPECT_EQ(*readShareKey(location), keyB);
    // Counts the entries of the folder; the single one is the key file itself.
    EXPECT_EQ(std::distance(fs::directory_iterator(location.parent_path()), {}), 1);

    // A damaged key file is replaced by a new key.
    { std::ofstream(location, std::ios::trunc) << "short"; }
    // The five bytes written above are not a key of full length, so loading makes a new one
    // instead of failing.
    auto renewed = loadOrMakeShareKey(location);
    ASSERT_TRUE(renewed.has_value());
    EXPECT_EQ(renewed->size(), shareKeySize);
    // The new key must also be on disk, or the next load would return a different one.
    EXPECT_EQ(*readShareKey(location), *renewed);
}

TEST(SharePath, ReadsOnlyTheExactShareForms) {
    const std::string tag = *shareTag(keyA, seriesA);
    const std::string page = std::string("/s/") + seriesA + "/" + tag;
    struct Case {
        std::string target;
        // The number is the position of the alternative in the SharePath variant, so reordering
        // its types breaks this table.
        int kind;  // 0 nothing, 1 page, 2 picture, 3 asset
        std::string part = "";
    };
    // The refused targets each miss an accepted form by little. An added "A" makes the tag 23
    // characters long, while "%" in place of the last one keeps 22 but leaves the base64url
    // alphabet. The upper-case id names the same UUID and is still refused, so a series has one
    // spelling only. Query strings, even an empty one after "?", are not cut off but refused.
    const Case cases[] = {
        {page, 1},
        {page + "/sheet.jpg", 2, "sheet"},
        {page + "/shot1.jpg", 2, "shot1"},
        {page + "/shot3.jpg", 2, "shot3"},
        {"/s/dela.css", 3},
        {"/s/dela.js", 3},
        {page + "/thumb.jpg", 0},
        {page + "/shot4.jpg", 0},
        {page + "/sheet.JPG", 0},
        {page + "/sheet", 0},
        {page + "/", 0},
        {page + "?x=1", 0},
        {page + "/sheet.jpg?", 0},
        {page + "/sheet.jpg/x", 0},
        {page.substr(0, page.size() - 1), 0},
        {page + "A", 0},
        {page.substr(0, page.size() - 1) + "%", 0},
        {"/s/" + std::string(seriesA) + "/" + tag + "/../" + tag, 0},
        {"/s//" + std::string(seriesA) + "/" + tag, 0},
        {"/s/0F8FAD5B-D9CB-469F-A165-70867728950E/" + tag, 0},
        {"/s/Y4-20240101-120000-1.jpg/" + tag, 0},
        {"/", 0},
        {"/s/", 0},
        {"/api/gallery/series", 0},
        {"/index.html", 0},
        {"/booth-config.js", 0},
        {"/S/dela.css", 0},
        {"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        SharePath path = parseSharePath(c.target);
        EXPECT_EQ(static_cast<int>(path.index()), c.kind);
        // Null unless the target was read as a picture, so the fields are compared only for the
        // kinds that have them.
        if (auto* picture = std::get_if<SharePicture>(&path)) {
            EXPECT_EQ(picture->id, seriesA);
            EXPECT_EQ(picture->tag, tag);
            EXPECT_EQ(picture->part, c.part);
        }
        if (auto* shown = std::get_if<SharePage>(&path)) {
            EXPECT_EQ(shown->id, seriesA);
            EXPECT_EQ(shown->tag, tag);
        }
    }
}

// A backslash goes before each of ; , : " and the backslash itself, so d\e becomes d\\e. Without
// that, a semicolon in a name would end its field early. An empty password changes the type to
// nopass and leaves the P field out, and letters beyond ASCII pass through unchanged.
TEST(WifiCode, EscapesTheSpecialCharactersOfBothFields) {
    EXPECT_EQ(wifiCodeText("Fotobås", "hemligt123"), "WIFI:T:WPA;S:Fotobås;P:hemligt123;;");
    EXPECT_EQ(wifiCodeText(R"(a;b,c:d\e"f)", R"(p;q,r:s\t"u)"),
              R"(WIFI:T:WPA;S:a\;b\,c\:d\\e\"f;P:p\;q\,r\:s\\t\"u;;)");
    EXPECT_EQ(wifiCodeText("Öppet", ""), "WIFI:T:nopass;S:Öppet;;");
}

// Draws the SVG at a size a camera would see and reads it back with zbarimg.
std::string decodeWithReader(const std::string& svg, const fs::path& folder) {
    const fs::path svgFile = folder / "code.svg";
    const fs::path pngFile = folder / "code.png";
    const fs::path textFile = folder / "code.txt";
    { std::ofstream(svgFile) << svg; }
    // The SVG was written in a block of its own, so the file is closed and complete before the
    // command opens it. The && lets a failed drawing fail the whole command, and -Sbinary keeps
    // the reader from converting the text to another encoding. The quotes allow spaces in the
    // folder's path, but not a single quote.
    const std::string command = "rsvg-convert -w 600 -h 600 -o '" + pngFile.string() + "' '" +
                                svgFile.string() + "' && zbarimg --raw -q -Sbinary '" +
                                pngFile.string() + "' > '" + textFile.string() + "'";
    if (std::system(command.c_str()) != 0) {
        // None of the tested texts equals this one, so a failed reading shows up as an ordinary
        // mismatch.
        return "<no code read>";
    }
    std::string text = test::readAll(textFile);
    // At most one line break is removed, so a text that itself ended in one could not be compared
    // this way.
    if (text.ends_with('\n')) {
        text.pop_back();
    }
    return text;
}

// The texts range from a single character to full links and a Wi-Fi text with escapes and letters
// beyond ASCII, so different code sizes and multi-byte characters are read back too.
TEST(QrCode, ReadsBackAsTheTextItCarries) {
    test::TempHome home;
    const std::string link =
        std::string("http://192.0.2.1:41877/s/") + seriesA + "/" + *shareTag(keyA, seriesA);
    // The second one is the golden link that both builds must draw alike
    // (share_qr_golden_test.cpp).
    for (const std::string& text :
         {link,
          std::string("http://192.0.2.1:41877/s/0f8fad5b-d9cb-469f-a165-70867728950e/"
                      "AAAAAAAAAAAAAAAAAAAAAA"),
          wifiCodeText(R"(Bås;1,a:b\c)", R"(lösen;,:\ord)"), std::string("x")}) {
        SCOPED_TRACE(text);
        auto svg = qrCodeSvg(text);
        ASSERT_TRUE(svg.has_value()) << svg.error().message;
        EXPECT_TRUE(svg->starts_with("<svg xmlns=\"http://www.w3.org/2000/svg\""));
        EXPECT_EQ(decodeWithReader(*svg, home.root()), text);
    }
}

TEST(QrCode, RefusesATextTooLongForAnyCode) {
    // Lower-case letters need the byte mode of QR codes, whose largest symbol holds 2953 bytes, so
    // 4000 fit at no error correction level. The refusal must come as an error result and not as a
    // cut text.
    EXPECT_FALSE(qrCodeSvg(std::string(4000, 'x')).has_value());
}

}  // namespace
}  // namespace y4
