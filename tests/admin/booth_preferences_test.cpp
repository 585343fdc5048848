/*
 * Checks the rules for light scenes and booth preferences, their JSON form and the refusal to
 * write without a location, all by direct calls with no booth running. Most of the preference
 * tests start from the one valid record of `validPreferences` and change a single thing in it, so
 * that a refusal points at that change. Decoding is tried both ways: strictly, where an unknown
 * member is refused, and leniently, where it is skipped and missing members get defaults. Text
 * from `jsonText` is also parsed back and compared with the record it came from.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "admin/booth_preferences.h"

namespace y4::test {
namespace {

// The numbers go in by position: brightness, kelvin, hue, saturation. All four have the same type,
// so the compiler does not notice two that are swapped.
LightScene makeScene(std::string mode, std::int64_t brightness, std::int64_t kelvin,
                     std::int64_t hue, std::int64_t saturation) {
    return LightScene{std::move(mode), brightness, kelvin, hue, saturation};
}

// The JSON tests search the text of this record for pieces such as `"hue":300` and
// `"brightness":40`, so changing a value here means changing them too. `alwaysGuest` is not set
// and keeps its default, false, which those tests also rely on.
BoothPreferences validPreferences() {
    BoothPreferences p;
    p.cameraLabel = "USB Camera 046d:0825";
    p.autoPrint = true;
    p.lights.idle = makeScene("color", 40, 0, 300, 80);
    p.lights.photo = makeScene("white", 100, 5600, 0, 0);
    p.lights.program = "custom";
    p.lights.automatic = true;
    p.lights.blackout = false;
    p.lights.manual = "idle";
    return p;
}

// Takes both sides of the bounds: kelvin 2500 and 10000 pass, 2499 and 10001 do not. Numbers a
// mode does not look at are put far outside their range to prove it, as with hue -5 and saturation
// 900 in a white scene.
TEST(SceneValidity, FollowsModeAndInclusiveBounds) {
    struct Case {
        LightScene s;
        bool valid;
    };
    const std::vector<Case> cases = {
        // "off" looks at no number.
        {makeScene("off", 500, -1, -1, -1), true},
        {makeScene("off", 0, 0, 0, 0), true},
        // white: brightness 0..100, kelvin 2500..10000; hue and saturation are not looked at.
        {makeScene("white", 50, 2500, -5, 900), true},
        {makeScene("white", 50, 10000, 0, 0), true},
        {makeScene("white", 50, 2499, 0, 0), false},
        {makeScene("white", 50, 10001, 0, 0), false},
        {makeScene("white", 0, 5600, 0, 0), true},
        {makeScene("white", 100, 5600, 0, 0), true},
        {makeScene("white", 101, 5600, 0, 0), false},
        {makeScene("white", -1, 5600, 0, 0), false},
        // color: brightness, hue 0..360, saturation 0..100; kelvin is not looked at.
        {makeScene("color", 50, 0, 360, 100), true},
        {makeScene("color", 50, 99999, 0, 0), true},
        {makeScene("color", 50, 0, -1, 100), false},
        {makeScene("color", 50, 0, 361, 100), false},
        {makeScene("color", 50, 0, 180, 101), false},
        {makeScene("color", 50, 0, 180, -1), false},
        {makeScene("color", 101, 0, 180, 50), false},
        // Other words, also in other letter case.
        {makeScene("White", 50, 5600, 0, 0), false},
        {makeScene("OFF", 0, 0, 0, 0), false},
        {makeScene("colour", 50, 0, 180, 50), false},
        {makeScene("", 0, 0, 0, 0), false},
    };
    for (const auto& c : cases) {
        // Names the failing scene by its JSON, which is written for invalid scenes too.
        SCOPED_TRACE(jsonText(c.s));
        EXPECT_EQ(valid(c.s), c.valid);
    }
}

TEST(PreferencesValidity, ChecksLabelProgramManualAndBothScenes) {
    // The unchanged record must be valid, or the cases expected to fail would prove nothing.
    EXPECT_TRUE(valid(validPreferences()));
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas in the table cannot capture anything.
        void (*change)(BoothPreferences&);
        bool valid;
    };
    // The label's limit counts bytes and includes 1024. Only the two scenes, the label and the
    // words in `program` and `manual` decide; the flags may have any value.
    const std::vector<Case> cases = {
        {"label of 1024 bytes", [](auto& p) { p.cameraLabel = std::string(1024, 'x'); }, true},
        {"label of 1025 bytes", [](auto& p) { p.cameraLabel = std::string(1025, 'x'); }, false},
        // 512 two-byte letters are 1024 bytes; 513 are 1026 bytes but only 513 letters.
        {"512 letters å",
         [](auto& p) {
             p.cameraLabel.clear();
             for (int i = 0; i < 512; ++i)
                 p.cameraLabel += "å";
         },
         true},
        {"513 letters å",
         [](auto& p) {
             // Each "å" is two bytes in UTF-8, so this label has 2 * 513 = 1026 bytes. A limit
             // counted in letters would let it through.
             p.cameraLabel.clear();
             for (int i = 0; i < 513; ++i)
                 p.cameraLabel += "å";
         },
         false},
        {"empty label", [](auto& p) { p.cameraLabel.clear(); }, true},
        {"program show", [](auto& p) { p.lights.program = "show"; }, true},
        {"empty program", [](auto& p) { p.lights.program.clear(); }, false},
        {"program Show", [](auto& p) { p.lights.program = "Show"; }, false},
        {"manual photo", [](auto& p) { p.lights.manual = "photo"; }, true},
        {"manual off", [](auto& p) { p.lights.manual = "off"; }, false},
        {"invalid idle", [](auto& p) { p.lights.idle.hue = 361; }, false},
        {"invalid photo", [](auto& p) { p.lights.photo.kelvin = 2499; }, false},
        {"flags any value",
         [](auto& p) {
             p.autoPrint = false;
             p.lights.automatic = false;
             p.lights.blackout = true;
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh record for each case, so no change carries over into the next.
        auto p = validPreferences();
        c.change(p);
        EXPECT_EQ(valid(p), c.valid);
    }
}

TEST(PreferencesJson, KeepsMemberOrderAndEscapesForScripts) {
    auto p = validPreferences();
    p.cameraLabel = "Kamera \"A\" </script><b>&amp;";
    // Differs from the default, so the comparison at the end would notice if the member were lost
    // on the way.
    p.alwaysGuest = true;
    EXPECT_EQ(jsonText(p),
              R"({"cameraLabel":"Kamera \"A\" \u003c/script\u003e\u003cb\u003e\u0026amp;",)"
              R"("autoPrint":true,"lights":{)"
              R"("idle":{"mode":"color","brightness":40,"kelvin":0,"hue":300,"saturation":80},)"
              R"("photo":{"mode":"white","brightness":100,"kelvin":5600,"hue":0,"saturation":0},)"
              R"("program":"custom","automatic":true,"blackout":false,"manual":"idle"},)"
              R"("alwaysGuest":true})");
    // The escapes are plain JSON, so parsing gives back the very same label.
    auto back = parseBoothPreferences(jsonText(p), UnknownMembers::refuse);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(*back, p);
}

TEST(PreferencesJson, StrictDecodingRefusesAnythingOutsideTheRecord) {
    const std::string good = jsonText(validPreferences());
    // The record itself must be accepted, also with white space around it; otherwise the refusals
    // below could have another cause.
    ASSERT_TRUE(parseBoothPreferences(good, UnknownMembers::refuse));
    ASSERT_TRUE(parseBoothPreferences(" \n\t" + good + "\r\n ", UnknownMembers::refuse));

    // Changes the first place where `from` stands, which for members found in both scenes is the
    // one in `idle`. The check reports a piece that is no longer in the text; it cannot be an
    // ASSERT, because those return without a value and this lambda returns a string.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        auto at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return text.replace(at, from.size(), to);
    };
    // Numbers must be written as integers: 40.0 and 4e1 both equal 40 and are refused all the
    // same. 9223372036854775808 is one more than a signed 64-bit integer can hold. The last cases
    // break the text around the record: a second value, a trailing comma, a missing brace.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"unknown top member", replaced(R"("autoPrint":true)", R"("autoPrint":true,"x":1)")},
        {"unknown lights member", replaced(R"("manual":"idle")", R"("manual":"idle","fade":2)")},
        {"unknown scene member", replaced(R"("saturation":80})", R"("saturation":80,"w":0})")},
        {"fraction", replaced(R"("brightness":40)", R"("brightness":40.0)")},
        {"exponent", replaced(R"("brightness":40)", R"("brightness":4e1)")},
        {"beyond 64 bits", replaced(R"("hue":300)", R"("hue":9223372036854775808)")},
        {"number as text", replaced(R"("hue":300)", R"("hue":"300")")},
        {"flag as text", replaced(R"("autoPrint":true)", R"("autoPrint":"true")")},
        {"flag as number", replaced(R"("blackout":false)", R"("blackout":0)")},
        {"start flag as text", replaced(R"("alwaysGuest":false)", R"("alwaysGuest":"false")")},
        {"label as number",
         replaced(R"("cameraLabel":"USB Camera 046d:0825")", R"("cameraLabel":7)")},
        {"null scene",
         replaced(R"("idle":{"mode":"color","brightness":40,"kelvin":0,"hue":300,"saturation":80})",
                  R"("idle":null)")},
        {"lights as array", R"({"cameraLabel":"","autoPrint":false,"lights":[]})"},
        {"second value", good + good},
        {"trailing text", good + " ok"},
        {"trailing comma", good.substr(0, good.size() - 1) + ",}"},
        {"cut off", good.substr(0, good.size() - 1)},
        {"not an object", "[]"},
        {"empty", ""},
    };
    for (const auto& [name, text] : refused) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(parseBoothPreferences(text, UnknownMembers::refuse));
    }
}

// Here `version` and `extra` are skipped, while the label, `automatic` and the numbers of `idle`
// are missing and become empty, false and 0.
TEST(PreferencesJson, LenientDecodingSkipsUnknownMembersAndFillsMissingOnes) {
    auto p = parseBoothPreferences(
        R"({"version":3,"autoPrint":true,"lights":{"program":"show","manual":"photo",)"
        R"("idle":{"mode":"off","extra":[1,2]},"photo":{"mode":"white","brightness":80,"kelvin":3200}}})",
        UnknownMembers::ignore);
    ASSERT_TRUE(p) << p.error().message;
    EXPECT_EQ(p->cameraLabel, "");
    EXPECT_TRUE(p->autoPrint);
    EXPECT_EQ(p->lights.idle, makeScene("off", 0, 0, 0, 0));
    EXPECT_EQ(p->lights.photo, makeScene("white", 80, 3200, 0, 0));
    EXPECT_FALSE(p->lights.automatic);
    // The filled-in zeros pass because `idle` is "off", where no number counts. `photo` is white
    // and needs the kelvin it was given: 0 would lie below 2500.
    EXPECT_TRUE(valid(*p));
    // Wrong types stay refused.
    EXPECT_FALSE(parseBoothPreferences(R"({"autoPrint":1})", UnknownMembers::ignore));
}

// Hue 360 is the upper bound and must come back as 360, not turned into 0.
TEST(SceneJson, DecodesStrictlyForTheLightRoutes) {
    auto s = parseScene(R"({"mode":"color","brightness":10,"kelvin":0,"hue":360,"saturation":0})");
    ASSERT_TRUE(s);
    EXPECT_EQ(*s, makeScene("color", 10, 0, 360, 0));
    EXPECT_EQ(jsonText(*s),
              R"({"mode":"color","brightness":10,"kelvin":0,"hue":360,"saturation":0})");
    EXPECT_FALSE(parseScene(R"({"mode":"off","dim":1})"));
    // The same text as the line before, so only the second argument makes the difference: left
    // out, `parseScene` is strict.
    EXPECT_TRUE(parseScene(R"({"mode":"off","dim":1})", UnknownMembers::ignore));
    EXPECT_FALSE(parseScene(R"({"mode":"white","brightness":1.5})"));
    EXPECT_FALSE(parseScene(R"({"mode":1})"));
}

// With no location the write gives an error with a message and does not pick a place of its own.
TEST(WritePreferences, EmptyLocationFails) {
    auto written = writePreferences({}, validPreferences());
    // Must stop the test on success, since there is no error to read then.
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message, "ogiltig sökväg för inställningar");
}

}  // namespace
}  // namespace y4::test
