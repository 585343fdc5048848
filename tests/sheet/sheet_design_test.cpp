/*
 * Checks the JSON form of a sheet design in both directions: what parseSheetDesign accepts or
 * refuses, and what jsonText writes. Most bad records are the one valid record with a single piece
 * swapped by replaced, so a refusal can be traced to that piece. The refusal texts are compared
 * word for word, so changing a message means changing its case here too.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sheet/sheet_design.h"

namespace y4::test {
namespace {

// The two lines differ in text, font, size, colour and place, so that a test can name a piece that
// occurs just once. The bare & is there for the escaping test.
const std::string designed =
    R"({"layout":"withText","background":"#fbf6ec","lines":[)"
    R"({"text":"Anna & Erik","font":"lilita","size":96,"color":"#360034","place":"top"},)"
    R"({"text":"12 juni 2027","font":"sourceSemibold","size":48,"color":"#942146","place":"bottom"}],)"
    R"("frame":false,"shareCode":true,"sharePlace":"topLeft"})";

// Swaps the first occurrence of `from`, which must exist: when find fails, replace throws
// std::out_of_range, so a piece that no longer matches the record can't quietly leave it valid.
std::string replaced(const std::string& from, const std::string& to) {
    std::string text = designed;
    return text.replace(text.find(from), from.size(), to);
}

// The comparison is with the exact text, so the order of the members counts as well as their
// values.
TEST(SheetDesign, TheDefaultIsThePlainSheet) {
    SheetDesign plain;
    EXPECT_EQ(jsonText(plain),
              R"({"layout":"classic","background":"#ffffff","lines":[],"frame":false,)"
              R"("shareCode":false,"sharePlace":"bottomRight"})");
    auto again = parseSheetDesign(jsonText(plain));
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_EQ(*again, plain);
}

TEST(SheetDesign, ADesignComesBackAsItWasWrittenWithMarkupEscaped) {
    auto design = parseSheetDesign(designed);
    ASSERT_TRUE(design) << design.error().message;
    EXPECT_EQ(design->lines.size(), 2u);
    EXPECT_EQ(design->lines[0].text, "Anna & Erik");
    EXPECT_EQ(design->lines[1].size, 48);
    std::string text = jsonText(*design);
    EXPECT_NE(text.find(R"("Anna \u0026 Erik")"), std::string::npos) << text;
    EXPECT_EQ(parseSheetDesign(text).value(), *design);
}

// Sixty "å" are 120 bytes and still accepted. One more "a" makes 61 characters, which is refused.
TEST(SheetDesign, TheLongestLineCountsCharactersNotBytes) {
    std::string sixty;
    for (int i = 0; i < 60; ++i) {
        sixty += "å";  // two bytes each
    }
    EXPECT_TRUE(parseSheetDesign(replaced("Anna & Erik", sixty)));
    EXPECT_FALSE(parseSheetDesign(replaced("Anna & Erik", sixty + "a")));
}

TEST(SheetDesign, BadRecordsAreRefusedWithTheirTexts) {
    struct Case {
        std::string name;
        std::string body;
        std::string message;
    };
    // Valid by itself, so three copies of it can only be refused for their number.
    const std::string line =
        R"({"text":"x","font":"lilita","size":40,"color":"#000000","place":"top"})";
    // The sizes 15 and 201 lie just outside the range of 16 to 200, whereas 96.5 is refused for
    // its type before any range matters. In the line break case the doubled backslash puts the
    // escape \n into the JSON, so the record parses and it is the decoded text that is refused.
    // The text of 61 letters is likewise one over its limit.
    const std::vector<Case> cases = {
        {"not JSON", "layout=classic", "Ogiltig design för bildkartan."},
        {"not an object", "[]", "Ogiltig design för bildkartan."},
        {"two values", designed + designed, "Ogiltig design för bildkartan."},
        {"unknown member", replaced(R"("frame":false)", R"("frame":false,"logo":"x.png")"),
         "Okänt fält i bildkartans design: logo."},
        {"unknown member of a line", replaced(R"("place":"top")", R"("place":"top","bold":true)"),
         "Okänt fält i bildkartans design: bold."},
        {"missing member", replaced(R"("frame":false,)", ""),
         "Fältet frame saknas i bildkartans design."},
        {"wrong type", replaced(R"("shareCode":true)", R"("shareCode":"ja")"),
         "Fältet shareCode har fel typ i bildkartans design."},
        {"size with a fraction", replaced(R"("size":96)", R"("size":96.5)"),
         "Fältet size har fel typ i bildkartans design."},
        {"unknown layout", replaced(R"("withText")", R"("Med text")"),
         "Okänd layout för bildkartan."},
        {"colour by name", replaced(R"("#fbf6ec")", R"("white")"),
         "Bakgrundsfärgen ska skrivas som #rrggbb."},
        {"colour in capitals", replaced(R"("#fbf6ec")", R"("#FBF6EC")"),
         "Bakgrundsfärgen ska skrivas som #rrggbb."},
        {"short colour", replaced(R"("#360034")", R"("#303")"),
         "Textfärgen ska skrivas som #rrggbb."},
        {"text too long", replaced("Anna & Erik", std::string(61, 'a')),
         "En textrad får ha högst 60 tecken."},
        {"line break in text", replaced("Anna & Erik", "Anna\\nErik"),
         "En textrad får inte innehålla radbrytningar eller styrtecken."},
        {"unknown font", replaced(R"("lilita")", R"("Comic Sans")"), "Okänt typsnitt för texten."},
        {"text too small", replaced(R"("size":48)", R"("size":15)"),
         "Textstorleken ska vara 16 till 200 pixlar."},
        {"text too large", replaced(R"("size":96)", R"("size":201)"),
         "Textstorleken ska vara 16 till 200 pixlar."},
        {"unknown text place", replaced(R"("place":"bottom")", R"("place":"left")"),
         "Okänd plats för texten."},
        {"three lines",
         R"({"layout":"grid","background":"#ffffff","lines":[)" + line + "," + line + "," + line +
             R"(],"frame":false,"shareCode":false,"sharePlace":"topLeft"})",
         "Bildkartan får ha högst två textrader."},
        {"line not an object",
         R"({"layout":"grid","background":"#ffffff","lines":["x"],"frame":false,)"
         R"("shareCode":false,"sharePlace":"topLeft"})",
         "Varje textrad i bildkartans design ska vara ett objekt."},
        {"unknown share place", replaced(R"("topLeft")", R"("center")"),
         "Okänd plats för delningskoden."},
    };
    for (const auto& [name, body, message] : cases) {
        SCOPED_TRACE(name);
        auto design = parseSheetDesign(body);
        // Stops the test if a bad record is accepted, because error() below is only meaningful on
        // a failed result.
        ASSERT_FALSE(design);
        EXPECT_EQ(design.error().message, message);
    }
}

}  // namespace
}  // namespace y4::test
