// The display's rules without a screen: choosing the display, the child's ready line and
// diagnostic, the start address, the keys and the white-screen probe.
#include <gtest/gtest.h>

#include "display/display_late.h"
#include "display/display_selection.h"
#include "display/edge_kiosk.h"
#include "display/page_address.h"
#include "display/window_keys.h"
#include "display/window_paint.h"
#include "display/window_supervisor.h"
#include "platform/platform_texts.h"

namespace y4 {
namespace {

// A display run that answers as told and counts its runs.
struct FakeRun {
    // Returned unchanged from each run. A default Result<> is a success, so a FakeRun built
    // without an answer ends normally.
    Result<> answer;
    bool raiseQuit = false;
    int runs = 0;
    // The callable keeps a pointer to this object, not a copy of it. The FakeRun must therefore
    // outlive the callable and stay where it is, or the runs read afterwards would not be the ones
    // counted.
    DisplayRun run() {
        return [this](const std::string& address, QuitSignal& quit) {
            ++runs;
            EXPECT_EQ(address, "http://127.0.0.1:41876/#t");
            // Raised before the answer is returned, so the caller gets the failure with the quit
            // signal already up, as when the booth closes while its window is ending.
            if (raiseQuit) {
                quit.raise();
            }
            return answer;
        };
    }
};

// Each case gives both displays an answer and checks three things: the resulting text, and how
// often each display ran. The counts matter because the text alone cannot tell a skipped kiosk
// from one that ran and ended normally.
TEST(OpenBoothDisplay, ChoosesAndCombinesAsTheTableSays) {
    const Result<> ok;
    const Result<> windowFailed = fail("Fönsterfel");
    const Result<> kioskFailed = fail("Edgefel");
    struct Case {
        const char* name;
        DisplayChoice choice;
        Result<> window;
        // With quit raised, a failed window counts as a normal end: the kiosk is not tried and the
        // window's error is dropped.
        bool windowRaisesQuit;
        Result<> kiosk;
        int windowRuns;
        int kioskRuns;
        // The error message, or "(none)" for a success. When both displays fail it holds both
        // texts, the window's first; with the kiosk alone it is the kiosk's text with nothing
        // added.
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"window ends normally", DisplayChoice::windowThenKiosk, ok, false, kioskFailed, 1, 0,
         "(none)"},
        {"window fails, kiosk runs", DisplayChoice::windowThenKiosk, windowFailed, false, ok, 1, 1,
         "(none)"},
        {"both fail", DisplayChoice::windowThenKiosk, windowFailed, false, kioskFailed, 1, 1,
         "Kunde inte visa fotobåset.\n\nInbyggt fönster: Fönsterfel" +
             std::string(platformTexts.displayKioskPart) + "Edgefel"},
        {"window fails while the booth closes", DisplayChoice::windowThenKiosk, windowFailed, true,
         kioskFailed, 1, 0, "(none)"},
        {"kiosk flag, kiosk fails", DisplayChoice::kioskOnly, ok, false, kioskFailed, 0, 1,
         "Edgefel"},
        {"kiosk flag, kiosk ends normally", DisplayChoice::kioskOnly, windowFailed, false, ok, 0, 1,
         "(none)"},
    };
    // New fakes and a new signal for each case: a quit raised in one case would otherwise still be
    // up in the next, and the run counts would add up.
    for (const Case& c : cases) {
        FakeRun window{c.window, c.windowRaisesQuit};
        FakeRun kiosk{c.kiosk};
        QuitSignal quit;
        Result<> result = openBoothDisplay("http://127.0.0.1:41876/#t", quit, c.choice,
                                           window.run(), kiosk.run());
        EXPECT_EQ(result ? "(none)" : result.error().message, c.expected) << c.name;
        EXPECT_EQ(window.runs, c.windowRuns) << c.name;
        EXPECT_EQ(kiosk.runs, c.kioskRuns) << c.name;
    }
}

TEST(OpenBoothDisplay, TheCombinedErrorKeepsTheKioskErrorAsItsCause) {
    FakeRun window{fail("Fönsterfel")};
    FakeRun kiosk{fail(std::string(platformTexts.kioskNotFound))};
    QuitSignal quit;
    Result<> result = openBoothDisplay("http://127.0.0.1:41876/#t", quit,
                                       DisplayChoice::windowThenKiosk, window.run(), kiosk.run());
    ASSERT_FALSE(result);
    // Stops the test here on a null cause, since the next line dereferences it.
    ASSERT_NE(result.error().cause, nullptr);
    EXPECT_EQ(result.error().cause->message, platformTexts.kioskNotFound);
    // The outer message carries both texts, while the cause above carries the kiosk's text alone,
    // so a caller can still recognise the kiosk's failure without searching the combined message.
    EXPECT_EQ(result.error().message, "Kunde inte visa fotobåset.\n\nInbyggt fönster: Fönsterfel" +
                                          std::string(platformTexts.displayKioskPart) +
                                          std::string(platformTexts.kioskNotFound));
}

// Both displays failed: the booth is worth another start when either came up late, not when
// both failed otherwise; the kiosk alone passes its own failure on as it is.
TEST(OpenBoothDisplay, ALateDisplayStaysKnownAsLate) {
    // Lateness is a mark on the error that cameLate reads back. It has to survive the combining of
    // two errors into one, whichever of the two carried it.
    const Result<> late = failLate(std::string(platformTexts.windowNotReady));
    const Result<> failed = fail(std::string(platformTexts.kioskNotFound));
    struct Case {
        const char* name;
        DisplayChoice choice;
        // In the kiosk-only cases this answer is the opposite of the kiosk's, so a result that
        // took its lateness from the window would be caught.
        Result<> window;
        Result<> kiosk;
        bool late;
    };
    const std::vector<Case> cases = {
        {"late window, no kiosk browser", DisplayChoice::windowThenKiosk, late, failed, true},
        {"failed window, late kiosk", DisplayChoice::windowThenKiosk, failed, late, true},
        {"both failed", DisplayChoice::windowThenKiosk, failed, failed, false},
        {"kiosk alone, late", DisplayChoice::kioskOnly, failed, late, true},
        {"kiosk alone, failed", DisplayChoice::kioskOnly, late, failed, false},
    };
    for (const Case& c : cases) {
        FakeRun window{c.window};
        FakeRun kiosk{c.kiosk};
        QuitSignal quit;
        Result<> result = openBoothDisplay("http://127.0.0.1:41876/#t", quit, c.choice,
                                           window.run(), kiosk.run());
        // Must hold before error() is read below; a failure here also ends the remaining cases.
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(cameLate(result.error()), c.late) << c.name;
    }
}

// write() reports the full length it was offered, even when it keeps less, so its caller never
// sees a short write.
TEST(ShortDiagnostic, KeepsTheLast2048Bytes) {
    shortDiagnostic d;
    EXPECT_EQ(d.write(std::string(2000, 'a')), 2000u);
    // 2000 + 48 fills the buffer exactly to 2048, and nothing is dropped yet.
    EXPECT_EQ(d.write(std::string(48, 'b')), 48u);
    EXPECT_EQ(d.buffer, std::string(2000, 'a') + std::string(48, 'b'));
    EXPECT_EQ(d.write("cd"), 2u);  // the two oldest bytes go
    EXPECT_EQ(d.buffer, std::string(1998, 'a') + std::string(48, 'b') + "cd");
    EXPECT_EQ(d.write(std::string(3000, 'x') + "yz"), 3002u);  // one large write
    // Of the 3002 bytes offered the last 2048 stay: 2046 times x, then yz. Nothing of the earlier
    // content is left.
    EXPECT_EQ(d.buffer, std::string(2046, 'x') + "yz");
    EXPECT_EQ(d.write(""), 0u);
    EXPECT_EQ(d.buffer.size(), 2048u);
    // Bytes, not characters: the kept text may start inside a character.
    shortDiagnostic text;
    // The letter ö is two bytes in UTF-8, C3 B6. With 2047 more that makes 2049, so one byte goes
    // and the text starts with the lone B6.
    text.write("ö" + std::string(2047, 'k'));
    EXPECT_EQ(text.buffer, "\xB6" + std::string(2047, 'k'));
}

// The line may arrive in pieces of any size. It counts as ready when a newline ends it within the
// size limit and its trimmed text is exactly Y4-READY.
TEST(ReadinessLine, TakesOnlyTheFirstLineInPieces) {
    ReadinessLine split;
    split.feed("Y4-RE");
    EXPECT_FALSE(split.finished());
    // The space and the carriage return before the newline are trimmed away, and what follows the
    // newline does not count.
    split.feed("ADY \r\nrest");
    EXPECT_TRUE(split.finished());
    EXPECT_TRUE(split.ready());
    // Once the line is finished no more bytes are asked for.
    EXPECT_EQ(split.wanted(), 0u);

    ReadinessLine ended;
    ended.feed("Y4-READY");
    // The text is right but no newline came, so the end of the data does not make it ready.
    ended.endOfData();
    EXPECT_FALSE(ended.ready());

    ReadinessLine other;
    other.feed("Y4-READY!\n");
    EXPECT_FALSE(other.ready());

    ReadinessLine tooLong;
    // 255 bytes without a newline leave room for one more, which puts the limit at 256 bytes.
    tooLong.feed(std::string(255, ' '));
    EXPECT_EQ(tooLong.wanted(), 1u);
    // The Y takes the last free byte, so the line is finished before its newline is reached.
    // Without the limit, trimming the spaces would have left a valid ready line.
    tooLong.feed("Y4-READY\n");
    EXPECT_TRUE(tooLong.finished());
    EXPECT_FALSE(tooLong.ready());
}

// The scheme, host, port and root path must match as written, even in upper and lower case, and
// the fragment must not be empty. Only white space around the line is forgiven.
TEST(PageAddress, AcceptsOnlyTheBoothPageWithAToken) {
    const std::string good = "http://127.0.0.1:41876/#Abc_-123";
    struct Case {
        std::string line;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {good, true},
        {good + "\r\n", true},
        {"  " + good + " \t", true},
        {"http://127.0.0.1:41876/?#tok", true},  // an empty query is no query
        {"http://127.0.0.1:41876/", false},
        {"http://127.0.0.1:41876/#", false},
        {"http://127.0.0.1:41876/?a=1#tok", false},
        {"http://127.0.0.1:41876/index.html#tok", false},
        {"http://127.0.0.1:41876#tok", false},
        {"http://user@127.0.0.1:41876/#tok", false},
        {"http://:@127.0.0.1:41876/#tok", false},
        {"http://127.0.0.1:41877/#tok", false},
        {"http://127.0.0.1/#tok", false},
        {"http://localhost:41876/#tok", false},
        {"http://127.0.0.2:41876/#tok", false},
        {"https://127.0.0.1:41876/#tok", false},
        {"HTTP://127.0.0.1:41876/#tok", false},
        {"not an address", false},
        {"", false},
    };
    for (const Case& c : cases) {
        auto checked = checkedPageAddress(c.line);
        EXPECT_EQ(checked.has_value(), c.accepted) << c.line;
        if (!checked) {
            // One text for all refusals. It does not repeat the refused line, which may contain a
            // token.
            EXPECT_EQ(checked.error().message, "Fotofönstret fick en ogiltig adress.");
        } else {
            // An accepted address comes back trimmed but otherwise unchanged; the empty query in
            // "/?#tok", for instance, is kept.
            EXPECT_EQ(*checked, std::string(trimmed(c.line)));
        }
    }
}

// Unlike checkedPageAddress, this looks at the origin alone: a missing token is fine, and so are a
// query and a fragment.
TEST(PageAddress, TheCameraIsForTheBoothOriginOnly) {
    EXPECT_TRUE(onBoothOrigin("http://127.0.0.1:41876/"));
    EXPECT_TRUE(onBoothOrigin("http://127.0.0.1:41876/?x#y"));
    // Names are not resolved: localhost is another origin even where it leads to the same machine.
    EXPECT_FALSE(onBoothOrigin("http://localhost:41876/"));
    EXPECT_FALSE(onBoothOrigin("https://127.0.0.1:41876/"));
    EXPECT_FALSE(onBoothOrigin("http://127.0.0.1:41877/"));
    EXPECT_FALSE(onBoothOrigin("http://127.0.0.1/"));
    EXPECT_FALSE(onBoothOrigin("http://a@127.0.0.1:41876/"));
    EXPECT_FALSE(onBoothOrigin("about:blank"));
}

// Ctrl+W and Alt+F4 ask for the admin, browser shortcuts such as reload and print are swallowed,
// and editing keys such as Ctrl+A and Ctrl+C reach the page. Alt does not change Ctrl+W, and F4
// without Alt is passed on.
TEST(WindowKeys, DecidesAsTheKeyTableSays) {
    struct Case {
        const char* name;
        // The last member marks a key being held down. Such a repeat is passed on in both cases
        // here, so holding Alt+F4 does not ask again and again.
        KeyPress press;
        KeyAction expected;
    };
    auto letter = [](char c, bool ctrl, bool alt = false) {
        return KeyPress{WindowKey::letter, c, ctrl, alt, false};
    };
    const std::vector<Case> cases = {
        {"Alt+F4", {WindowKey::f4, 0, false, true, false}, KeyAction::adminRequest},
        {"F4", {WindowKey::f4, 0, false, false, false}, KeyAction::passOn},
        {"Ctrl+F4", {WindowKey::f4, 0, true, false, false}, KeyAction::passOn},
        {"Ctrl+W", letter('W', true), KeyAction::adminRequest},
        {"Ctrl+Alt+W", letter('W', true, true), KeyAction::adminRequest},
        {"W", letter('W', false), KeyAction::passOn},
        {"Ctrl+R", letter('R', true), KeyAction::swallow},
        {"Ctrl+P", letter('P', true), KeyAction::swallow},
        {"Ctrl+U", letter('U', true), KeyAction::swallow},
        {"Ctrl+H", letter('H', true), KeyAction::swallow},
        {"Ctrl+A", letter('A', true), KeyAction::passOn},
        {"Ctrl+C", letter('C', true), KeyAction::passOn},
        {"Ctrl+K", letter('K', true), KeyAction::passOn},
        {"R", letter('R', false), KeyAction::passOn},
        {"F5", {WindowKey::f5, 0, false, false, false}, KeyAction::swallow},
        {"Ctrl+F5", {WindowKey::f5, 0, true, false, false}, KeyAction::swallow},
        {"F11", {WindowKey::f11, 0, false, false, false}, KeyAction::swallow},
        {"Alt+F12", {WindowKey::f12, 0, false, true, false}, KeyAction::swallow},
        {"other", {WindowKey::other, 0, true, true, false}, KeyAction::passOn},
        {"held Alt+F4", {WindowKey::f4, 0, false, true, true}, KeyAction::passOn},
        {"held F5", {WindowKey::f5, 0, false, false, true}, KeyAction::passOn},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decideKey(c.press), c.expected) << c.name;
    }
}

// A painted reading stops the probe at once, a missing one sets the white count back to zero, and
// the eighth tick is the last. If the third white in a row falls on that tick, the verdict wins
// over the limit.
TEST(PaintProbe, ReachesItsVerdictOnlyAfterThreeWhiteReadingsInARow) {
    using R = PaintReading;
    using N = paintProbe::Next;
    struct Case {
        const char* name;
        std::vector<R> readings;
        // One answer for each reading. In the case with the missing reading, the white before it
        // no longer counts, so the verdict comes on tick 5 and not on tick 4.
        std::vector<N> expected;
    };
    const std::vector<Case> cases = {
        {"three white", {R::white, R::white, R::white}, {N::goOn, N::goOn, N::whiteWindow}},
        {"painted first", {R::painted}, {N::stop}},
        {"painted after white", {R::white, R::white, R::painted}, {N::goOn, N::goOn, N::stop}},
        {"a missing reading breaks the run",
         {R::white, R::none, R::white, R::white, R::white},
         {N::goOn, N::goOn, N::goOn, N::goOn, N::whiteWindow}},
        {"eight readings without a verdict",
         {R::none, R::none, R::none, R::none, R::none, R::white, R::white, R::none},
         {N::goOn, N::goOn, N::goOn, N::goOn, N::goOn, N::goOn, N::goOn, N::stop}},
        {"the verdict on the eighth tick",
         {R::none, R::none, R::none, R::none, R::none, R::white, R::white, R::white},
         {N::goOn, N::goOn, N::goOn, N::goOn, N::goOn, N::goOn, N::goOn, N::whiteWindow}},
    };
    for (const Case& c : cases) {
        // The probe carries its white count and its attempts from tick to tick, so each case needs
        // its own.
        paintProbe probe;
        std::vector<N> got;
        for (R reading : c.readings) {
            got.push_back(probe.tick(reading));
        }
        EXPECT_EQ(got, c.expected) << c.name;
        // Missing readings count as attempts too, and so does the tick that ends the probe.
        EXPECT_EQ(probe.attempts, static_cast<std::int64_t>(c.readings.size())) << c.name;
    }
}

// The header is white when all three samples have every channel at 248 or more. One channel of one
// sample below that makes it painted.
TEST(PaintProbe, ClassifiesNearWhiteAsWhite) {
    const pixelColor plum{54, 0, 52};
    const pixelColor white{255, 255, 255};
    const pixelColor nearWhite{250, 250, 250};
    // The lowest colour that still counts as white; 247 in a single channel, as in the next one,
    // does not.
    const pixelColor floor{248, 248, 248};
    const pixelColor almost{247, 255, 255};
    EXPECT_EQ(classifyHeader({white, nearWhite, floor}), PaintReading::white);
    EXPECT_EQ(classifyHeader({white, white, almost}), PaintReading::painted);
    EXPECT_EQ(classifyHeader({plum, white, white}), PaintReading::painted);
    // The low channel moves through the three places and the three samples, so a check that
    // skipped one of them would fail here.
    EXPECT_EQ(classifyHeader({white, pixelColor{255, 247, 255}, white}), PaintReading::painted);
    EXPECT_EQ(classifyHeader({white, white, pixelColor{255, 255, 247}}), PaintReading::painted);
}

TEST(PaintProbe, SamplesAt36_52And68PercentNinePixelsDown) {
    // The width is multiplied before it is divided: 1280 * 36 / 100 is 460.8, cut to 460. Dividing
    // first would give 12 * 36 = 432.
    auto points = headerSamplePoints(1280);
    EXPECT_EQ(points[0].x, 460);
    EXPECT_EQ(points[1].x, 665);
    EXPECT_EQ(points[2].x, 870);
    for (const auto& p : points) {
        EXPECT_EQ(p.y, 9);
    }
    // A width where rounding would show: 50.76, 73.32 and 95.88 become 50, 73 and 95, not 51, 73
    // and 96.
    auto narrow = headerSamplePoints(141);  // truncating division
    EXPECT_EQ(narrow[0].x, 50);
    EXPECT_EQ(narrow[1].x, 73);
    EXPECT_EQ(narrow[2].x, 95);
}

}  // namespace
}  // namespace y4
