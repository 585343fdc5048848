/*
 * Drives the sheet's addresses through a booth running inside the test. Designs and frames are
 * sent as commands with the cookie from unlock, then checked from two sides: what the booth hands
 * out and which files lie in its configuration folder. Each test makes its own booth, so no saved
 * design carries over. Listing the whole folder, rather than looking for one file, also reveals
 * leftovers from a refused or interrupted change.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sheet/sheet_design.h"
#include "tests/sheet/png_fixtures.h"
#include "tests/support/in_process_booth.h"

namespace y4::test {
namespace {

namespace fs = std::filesystem;

// What a booth hands out when it has no usable saved design. The booth's answer ends with a line
// feed, so comparisons add one.
const std::string plainDesign =
    R"({"layout":"classic","background":"#ffffff","lines":[],"frame":false,)"
    R"("shareCode":false,"sharePlace":"bottomRight"})";
// Differs from the plain sheet in layout, background and lines, so a search for "strips" tells
// whether it survived. It leaves the frame off, which lets it be saved before a frame is uploaded.
const std::string titledDesign =
    R"({"layout":"strips","background":"#fbf6ec","lines":[)"
    R"({"text":"Anna <3 Erik","font":"lilita","size":72,"color":"#360034","place":"bottom"}],)"
    R"("frame":false,"shareCode":false,"sharePlace":"bottomRight"})";

fs::path configFolder(const InProcessBooth& booth) {
    return booth.home().configDir() / "Y4 Ruzuvar";
}

// Binary mode keeps PNG bytes unchanged. A file that can't be opened reads as an empty string.
std::string readText(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The error code keeps a missing folder from throwing: it gives an empty list, just as an empty
// folder does. The names are sorted because directory order is unspecified.
std::vector<std::string> filesIn(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Uses EXPECT because ASSERT can't be used in a function that returns a value. The body is
// returned even when a check fails.
std::string designOf(const InProcessBooth& booth) {
    auto response = booth.send({.target = "/api/sheet/design"});
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.header("Content-Type"), "application/json");
    return response.body;
}

TEST(SheetRoutes, WithoutASavedDesignThePlainSheetIsHandedOut) {
    InProcessBooth booth;
    EXPECT_EQ(designOf(booth), plainDesign + "\n");
    EXPECT_EQ(booth.send({.target = "/api/sheet/frame"}).status, 404);
}

// Two conditions are tested apart for each address: first a command without a session, then a
// request with a valid session but the wrong token.
TEST(SheetRoutes, ChangesNeedTheOperatorAndThePagesCommand) {
    InProcessBooth booth;
    const std::string png = makePng(PngKind::rgba8);
    for (const auto& [path, body] :
         std::vector<std::pair<std::string, std::string>>{{"/api/sheet/design", titledDesign},
                                                          {"/api/sheet/frame", png},
                                                          {"/api/sheet/frame-removal", ""}}) {
        SCOPED_TRACE(path);
        auto withoutSession = booth.command(path, body);
        EXPECT_EQ(withoutSession.status, 403);
        EXPECT_EQ(withoutSession.body, "Ange administratörskoden.\n");
        // Unlocked only after the first request, and the cookie is passed by hand, so that request
        // really had no session.
        std::string cookie = booth.unlock();
        // Built by hand rather than with command, to choose the headers. The cookie is valid this
        // time, so a missing session can't explain the 403.
        ClientRequest foreign{.method = "POST",
                              .target = path,
                              .headers = {{"Origin", "http://127.0.0.1:41876"},
                                          {"X-Y4-Token", "wrong"},
                                          {"Cookie", cookie}},
                              .body = body};
        EXPECT_EQ(booth.send(foreign).status, 403);
    }
    // None of the six refused requests may have changed the design or written a file.
    EXPECT_EQ(designOf(booth), plainDesign + "\n");
    EXPECT_EQ(filesIn(configFolder(booth)), std::vector<std::string>{});
}

TEST(SheetRoutes, ASavedDesignIsHandedOutAndKeptAcrossRestarts) {
    fs::path saved;
    {
        InProcessBooth booth;
        std::string cookie = booth.unlock();
        auto response = booth.command("/api/sheet/design", titledDesign, cookie);
        ASSERT_EQ(response.status, 204) << response.body;
        // In a raw string the backslash is literal, so this looks for the escaped form of "<" and
        // not for the character.
        std::string escaped = R"("Anna \u003c3 Erik")";
        EXPECT_NE(designOf(booth).find(escaped), std::string::npos);
        saved = configFolder(booth) / "sheet.json";
        EXPECT_EQ(filesIn(configFolder(booth)), std::vector<std::string>{"sheet.json"});
        std::string text = readText(saved);
        // The saved text is placed in the home of a second booth, which plays the part of a
        // restart. The first booth is still running, so both answers can be compared directly.
        InProcessBooth again([&](const TempHome& home) {
            fs::create_directories(home.configDir() / "Y4 Ruzuvar");
            std::ofstream(home.configDir() / "Y4 Ruzuvar" / "sheet.json") << text;
        });
        EXPECT_EQ(designOf(again), designOf(booth));
    }
}

// A good design is saved first, so each refusal can be shown to leave the file's bytes and the
// design handed out as they were.
TEST(SheetRoutes, BadDesignsAreRefusedAndTheOldOneKept) {
    InProcessBooth booth;
    std::string cookie = booth.unlock();
    ASSERT_EQ(booth.command("/api/sheet/design", titledDesign, cookie).status, 204);
    const std::string before = readText(configFolder(booth) / "sheet.json");
    struct Case {
        std::string body;
        int status;
        std::string message;
    };
    std::string unknown = titledDesign;
    // Position 1 is just after the opening brace, so the record stays valid JSON with one member
    // too many.
    unknown.insert(1, R"("logo":"x",)");
    // The 5000 spaces get 413 and not a parse error, so length is judged before content. The last
    // design is well formed and fails only because it turns on a frame that was never uploaded.
    const std::vector<Case> cases = {
        {unknown, 400, "Okänt fält i bildkartans design: logo."},
        {R"({"layout":"classic"})", 400, "Fältet background saknas i bildkartans design."},
        {std::string(5000, ' '), 413, "Bildkartans design är för lång."},
        {R"({"layout":"classic","background":"#ffffff","lines":[],"frame":true,)"
         R"("shareCode":false,"sharePlace":"bottomRight"})",
         400, "Ingen ram är uppladdad."},
    };
    for (const auto& [body, status, message] : cases) {
        SCOPED_TRACE(message);
        auto response = booth.command("/api/sheet/design", body, cookie);
        EXPECT_EQ(response.status, status);
        EXPECT_EQ(response.body, message + "\n");
        EXPECT_EQ(readText(configFolder(booth) / "sheet.json"), before);
        EXPECT_NE(designOf(booth).find("strips"), std::string::npos);
    }
    EXPECT_EQ(filesIn(configFolder(booth)), std::vector<std::string>{"sheet.json"});
}

// The design is saved before the frame, so that the upload has something to preserve when it turns
// the frame on.
TEST(SheetRoutes, AFrameIsStoredServedAndRemoved) {
    InProcessBooth booth;
    std::string cookie = booth.unlock();
    ASSERT_EQ(booth.command("/api/sheet/design", titledDesign, cookie).status, 204);
    const std::string png = makePng(PngKind::palette);
    auto stored = booth.command("/api/sheet/frame", png, cookie);
    ASSERT_EQ(stored.status, 204) << stored.body;
    EXPECT_EQ(filesIn(configFolder(booth)),
              (std::vector<std::string>{"sheet-frame.png", "sheet.json"}));
    // Storing the frame turns it on and keeps the rest of the design.
    std::string design = designOf(booth);
    EXPECT_NE(design.find(R"("frame":true)"), std::string::npos) << design;
    EXPECT_NE(design.find("strips"), std::string::npos) << design;

    auto served = booth.send({.target = "/api/sheet/frame"});
    EXPECT_EQ(served.status, 200);
    EXPECT_EQ(served.header("Content-Type"), "image/png");
    EXPECT_EQ(served.header("X-Content-Type-Options"), "nosniff");
    // The very bytes that were uploaded come back: the frame is not encoded anew on the way.
    EXPECT_EQ(served.body, png);

    // Removal takes away the image and turns the frame off in the design, but the design file
    // itself stays.
    ASSERT_EQ(booth.command("/api/sheet/frame-removal", "", cookie).status, 204);
    EXPECT_EQ(booth.send({.target = "/api/sheet/frame"}).status, 404);
    EXPECT_NE(designOf(booth).find(R"("frame":false)"), std::string::npos);
    EXPECT_EQ(filesIn(configFolder(booth)), std::vector<std::string>{"sheet.json"});
}

// No design is saved here, so the folder must be empty after each refusal and the plain sheet
// still handed out.
TEST(SheetRoutes, RefusedFramesAnswerWhyAndStoreNothing) {
    InProcessBooth booth;
    std::string cookie = booth.unlock();
    const std::string good = makePng(PngKind::rgba8);
    std::string badChecksum = good;
    // The type takes 4 bytes, so this is byte 16 of the chunk's data. XOR with a non-zero value is
    // certain to change it, and the stored checksum no longer fits.
    badChecksum[badChecksum.find("IDAT") + 20] ^= 0x55;
    // The length 8 is needed because the data starts with a zero byte, where a plain C string
    // would end. It declares two frames.
    std::string animated =
        insertAfterHeader(good, pngChunk("acTL", std::string("\0\0\0\x02\0\0\0\0", 8)));
    struct Case {
        std::string name;
        std::string body;
        int status;
        std::string message;
    };
    // The truncated file loses the 12 bytes of IEND and 28 bytes before it. The last body is
    // 12,582,913 bytes, one over 12 MiB. It isn't a PNG either, so its 413 shows that the size is
    // judged first.
    const std::vector<Case> cases = {
        {"not a PNG", "GIF89a", 400, "Ramen är ingen PNG-bild."},
        {"wrong size", makePng(PngKind::rgba8, 600, 900), 400,
         "Ramen ska vara exakt 1200 × 1800 pixlar."},
        {"truncated", good.substr(0, good.size() - 40), 400, "Ramen är skadad och kan inte läsas."},
        {"bad checksum", badChecksum, 400, "Ramen är skadad och kan inte läsas."},
        {"huge header claim", pngHeaderOnly(30000, 30000), 400,
         "Ramen ska vara exakt 1200 × 1800 pixlar."},
        {"animated", animated, 400, "Ramen får inte vara animerad."},
        {"opaque", makePng(PngKind::opaqueRgb), 400,
         "Ramen behöver genomskinliga delar där bilderna ska synas."},
        {"over the byte limit", std::string(12 * 1024 * 1024 + 1, 'x'), 413,
         "Ramen är för stor (högst 12 MiB)."},
    };
    for (const auto& [name, body, status, message] : cases) {
        SCOPED_TRACE(name);
        auto response = booth.command("/api/sheet/frame", body, cookie);
        EXPECT_EQ(response.status, status);
        EXPECT_EQ(response.body, message + "\n");
        EXPECT_EQ(filesIn(configFolder(booth)), std::vector<std::string>{});
        EXPECT_EQ(booth.send({.target = "/api/sheet/frame"}).status, 404);
        EXPECT_EQ(designOf(booth), plainDesign + "\n");
    }
}

// Two ways for saved files to be unusable. An unfinished JSON text gives the plain sheet, and the
// file is left as it was. A sound design whose image is missing keeps its layout and only has the
// frame turned off.
TEST(SheetRoutes, ADamagedDesignFileOrAMissingFrameFallBack) {
    InProcessBooth damaged([](const TempHome& home) {
        fs::create_directories(home.configDir() / "Y4 Ruzuvar");
        std::ofstream(home.configDir() / "Y4 Ruzuvar" / "sheet.json") << R"({"layout":"grid")";
    });
    EXPECT_EQ(designOf(damaged), plainDesign + "\n");
    EXPECT_EQ(readText(configFolder(damaged) / "sheet.json"), R"({"layout":"grid")");

    InProcessBooth frameGone([](const TempHome& home) {
        fs::create_directories(home.configDir() / "Y4 Ruzuvar");
        std::ofstream(home.configDir() / "Y4 Ruzuvar" / "sheet.json")
            << R"({"layout":"grid","background":"#ffffff","lines":[],"frame":true,)"
               R"("shareCode":false,"sharePlace":"bottomRight"})";
    });
    std::string design = designOf(frameGone);
    EXPECT_NE(design.find(R"("layout":"grid")"), std::string::npos);
    EXPECT_NE(design.find(R"("frame":false)"), std::string::npos);
}

// Four threads send two pairs: 0 and 2 the rgba8 frame with the titled design, 1 and 3 the palette
// frame with the plain one. Which pair wins is left open, but a mixture of two files must not
// appear.
TEST(SheetRoutes, ChangesAtTheSameMomentLeaveOneWholeDesignAndFrame) {
    InProcessBooth booth;
    std::string cookie = booth.unlock();
    const std::string frames[] = {makePng(PngKind::rgba8), makePng(PngKind::palette)};
    const std::string designs[] = {titledDesign, plainDesign};
    {
        // The jthreads join when this block ends, so all requests are answered before the files
        // are read below.
        std::vector<std::jthread> senders;
        for (int i = 0; i < 4; ++i) {
            // `i` is copied because the loop goes on changing it. The rest is captured by
            // reference and outlives the threads.
            senders.emplace_back([&, i] {
                EXPECT_EQ(booth.command("/api/sheet/frame", frames[i % 2], cookie).status, 204);
                EXPECT_EQ(booth.command("/api/sheet/design", designs[i % 2], cookie).status, 204);
            });
        }
    }
    const std::string frame = readText(configFolder(booth) / "sheet-frame.png");
    EXPECT_TRUE(frame == frames[0] || frame == frames[1]);
    // One of the two designs whole, with the frame turned on when an upload came after it.
    const std::string design = readText(configFolder(booth) / "sheet.json");
    auto stored = parseSheetDesign(design);
    ASSERT_TRUE(stored) << design;
    // Clearing the flag on a copy lets the comparison accept the frame either on or off while
    // everything else must match one design exactly.
    SheetDesign withoutFrame = *stored;
    withoutFrame.frame = false;
    EXPECT_TRUE(withoutFrame == parseSheetDesign(titledDesign).value() ||
                withoutFrame == parseSheetDesign(plainDesign).value())
        << design;
    // The booth must agree with its own file, and no temporary file may remain beside the two.
    EXPECT_EQ(designOf(booth), design);
    EXPECT_EQ(filesIn(configFolder(booth)),
              (std::vector<std::string>{"sheet-frame.png", "sheet.json"}));
}

}  // namespace
}  // namespace y4::test
