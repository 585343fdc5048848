/*
 * Checks the user-facing texts of both platforms on every build, whichever one is compiled. A
 * table pairs each text's field with its exact Windows wording, and one loop reads that field from
 * the Windows set and from the Linux set. The Windows text must match to the letter, while the
 * Linux one must differ, name nothing from Windows and end in the same character. Last come the
 * page scripts and the set that the build selects.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/platform_texts.h"

namespace y4::test {
namespace {

// The field is a pointer to member, so one row can read the same text from both windowsTexts and
// linuxTexts.
struct Entry {
    const char* name;
    std::string_view PlatformTexts::*field;
    std::string_view windows;  // the booth's original text
};

// Only fields with a row here go through the loop, so a new text stays unchecked until it gets
// one.
const std::vector<Entry> entries = {
    {"port taken", &PlatformTexts::portTaken,
     "Fotobåsets port används redan. Om den gamla versionen visar ett vitt fönster, avsluta "
     "Y4-Ruzuvar.exe i Aktivitetshanteraren och starta sedan den nya versionen."},
    {"kiosk part", &PlatformTexts::displayKioskPart, "\nMicrosoft Edge: "},
    {"kiosk missing", &PlatformTexts::kioskNotFound,
     "Microsoft Edge hittades inte. Installera Microsoft Edge och starta fotobåset igen."},
    {"kiosk profile", &PlatformTexts::kioskProfileFailed,
     "Kunde inte öppna fotobåsets Edge-profil: "},
    {"kiosk start", &PlatformTexts::kioskStartFailed,
     "Kunde inte starta Microsoft Edge i fotobåsets eget fönster: "},
    {"kiosk status", &PlatformTexts::kioskStatusFailed,
     "Kunde inte läsa status från Microsoft Edge: "},
    {"kiosk window", &PlatformTexts::kioskNoWindow,
     "Microsoft Edge startade men visade inget kioskfönster inom 30 sekunder. Kontrollera att "
     "Edge går att öppna i Windows."},
    {"kiosk confirmation", &PlatformTexts::kioskNoConfirmation,
     "Microsoft Edge öppnades men fotobåsets startsida svarade inte inom 30 sekunder. "
     "Kontrollera att Edge har åtkomst till 127.0.0.1 på plattan."},
    {"kiosk closed", &PlatformTexts::kioskClosedThreeTimes,
     "Microsoft Edge stängdes före fotobåsets start tre gånger. Öppna Microsoft Edge i Windows "
     "och kontrollera att webbläsaren kan starta."},
    {"window late", &PlatformTexts::windowNotReady, "WebView2 hann inte visa gästläget."},
    {"window white", &PlatformTexts::windowWhite,
     "Gästläget laddades men WebView2 visade ett vitt fönster."},
    {"window silent", &PlatformTexts::windowSilentAfterReload,
     "Gästläget svarade inte efter omladdning i WebView2."},
    {"print sent", &PlatformTexts::printAlreadySent,
     "Bilden har redan skickats. Kontrollera Windows utskriftskö."},
    {"print unconfirmed", &PlatformTexts::printUnconfirmed,
     "Kunde inte bekräfta utskriften. Kontrollera RX1-kön i Windows."},
    {"queues unread", &PlatformTexts::printerListFailed, "Windows kunde inte läsa skrivarköerna."},
    {"queues odd", &PlatformTexts::printerListUnexpected, "Oväntat svar från Windows."},
    {"scan failed", &PlatformTexts::lightScanFailed,
     "Sökningen misslyckades. Kontrollera Bluetooth i Windows."},
};

TEST(PlatformTexts, WindowsKeepsItsTextsAndLinuxNamesItsOwnThings) {
    for (const Entry& entry : entries) {
        SCOPED_TRACE(entry.name);
        EXPECT_EQ(windowsTexts.*entry.field, entry.windows);
        std::string_view onLinux = linuxTexts.*entry.field;
        // This must stop the test, since back() on an empty view further down is undefined.
        ASSERT_FALSE(onLinux.empty());
        EXPECT_NE(onLinux, entry.windows);
        // The search is case-sensitive and finds parts of words too: "Edge" would also be found in
        // "Edge-profil".
        for (std::string_view windowsThing :
             {"Windows", "Edge", "PowerShell", ".exe", "Aktivitetshanteraren", "WebView2"}) {
            EXPECT_EQ(onLinux.find(windowsThing), std::string_view::npos) << windowsThing;
        }
        // The rest of the sentence is kept: both end alike (a full stop, or ": " before the
        // cause that follows).
        EXPECT_EQ(onLinux.back(), entry.windows.back());
    }
    // The page script is code for the page and not a sentence, so it is compared here, outside the
    // table and its wording rules.
    EXPECT_EQ(windowsTexts.pageScript, "");
    EXPECT_EQ(linuxTexts.pageScript, "window.Y4Platform=\"linux\";");
#ifdef _WIN32
    // Comparing addresses shows that platformTexts is the chosen set itself; a copy with equal
    // texts would fail.
    EXPECT_EQ(&platformTexts, &windowsTexts);
#else
    EXPECT_EQ(&platformTexts, &linuxTexts);
#endif
}

}  // namespace
}  // namespace y4::test
