#pragma once

#include <string_view>

namespace y4 {

// The service's texts that name the system the booth runs on, one table per system. The
// Windows booth names Windows, Microsoft Edge, WebView2, the .exe and the Task Manager; the
// Linux booth names what it really uses instead (CUPS, the kiosk browser, WebKitGTK, systemd's
// user unit, Bluetooth on the computer), the rest of each sentence the same. Both tables are
// compiled on every system, so each can be checked anywhere; `platformTexts` is this system's.
struct PlatformTexts {
    // The booth's port is held by another program.
    std::string_view portTaken;
    // Starts the kiosk's part of the display failure that follows the window's.
    std::string_view displayKioskPart;
    // The kiosk browser.
    std::string_view kioskNotFound;
    std::string_view kioskProfileFailed;
    std::string_view kioskStartFailed;
    std::string_view kioskStatusFailed;
    std::string_view kioskNoWindow;
    std::string_view kioskNoConfirmation;
    std::string_view kioskClosedThreeTimes;
    // The embedded window's browser engine.
    std::string_view windowNotReady;
    std::string_view windowWhite;
    std::string_view windowSilentAfterReload;
    // Printing.
    std::string_view printAlreadySent;
    std::string_view printUnconfirmed;
    std::string_view printerListFailed;
    std::string_view printerListUnexpected;
    // Bluetooth.
    std::string_view lightScanFailed;
    // Added by /booth-config.js for the page: which table of its own the page uses (none is
    // the Windows one).
    std::string_view pageScript;
};

inline constexpr PlatformTexts windowsTexts{
    .portTaken =
        "Fotobåsets port används redan. Om den gamla versionen visar ett vitt fönster, "
        "avsluta Y4-Ruzuvar.exe i Aktivitetshanteraren och starta sedan den nya "
        "versionen.",
    .displayKioskPart = "\nMicrosoft Edge: ",
    .kioskNotFound =
        "Microsoft Edge hittades inte. Installera Microsoft Edge och starta fotobåset igen.",
    .kioskProfileFailed = "Kunde inte öppna fotobåsets Edge-profil: ",
    .kioskStartFailed = "Kunde inte starta Microsoft Edge i fotobåsets eget fönster: ",
    .kioskStatusFailed = "Kunde inte läsa status från Microsoft Edge: ",
    .kioskNoWindow =
        "Microsoft Edge startade men visade inget kioskfönster inom 30 sekunder. "
        "Kontrollera att Edge går att öppna i Windows.",
    .kioskNoConfirmation =
        "Microsoft Edge öppnades men fotobåsets startsida svarade inte inom 30 sekunder. "
        "Kontrollera att Edge har åtkomst till 127.0.0.1 på plattan.",
    .kioskClosedThreeTimes =
        "Microsoft Edge stängdes före fotobåsets start tre gånger. Öppna "
        "Microsoft Edge i Windows och kontrollera att webbläsaren kan starta.",
    .windowNotReady = "WebView2 hann inte visa gästläget.",
    .windowWhite = "Gästläget laddades men WebView2 visade ett vitt fönster.",
    .windowSilentAfterReload = "Gästläget svarade inte efter omladdning i WebView2.",
    .printAlreadySent = "Bilden har redan skickats. Kontrollera Windows utskriftskö.",
    .printUnconfirmed = "Kunde inte bekräfta utskriften. Kontrollera RX1-kön i Windows.",
    .printerListFailed = "Windows kunde inte läsa skrivarköerna.",
    .printerListUnexpected = "Oväntat svar från Windows.",
    .lightScanFailed = "Sökningen misslyckades. Kontrollera Bluetooth i Windows.",
    .pageScript = "",
};

inline constexpr PlatformTexts linuxTexts{
    .portTaken =
        "Fotobåsets port används redan. Om den gamla versionen visar ett vitt fönster, "
        "avsluta y4-ruzuvar med systemctl --user stop y4-ruzuvar och starta sedan den "
        "nya versionen.",
    .displayKioskPart = "\nKioskwebbläsaren: ",
    .kioskNotFound =
        "Kioskwebbläsaren hittades inte. Installera chromium och starta fotobåset igen.",
    .kioskProfileFailed = "Kunde inte öppna fotobåsets kioskprofil: ",
    .kioskStartFailed = "Kunde inte starta kioskwebbläsaren i fotobåsets eget fönster: ",
    .kioskStatusFailed = "Kunde inte läsa status från kioskwebbläsaren: ",
    .kioskNoWindow =
        "Kioskwebbläsaren startade men visade inget kioskfönster inom 30 sekunder. "
        "Kontrollera att kioskwebbläsaren går att öppna på datorn.",
    .kioskNoConfirmation =
        "Kioskwebbläsaren öppnades men fotobåsets startsida svarade inte inom 30 sekunder. "
        "Kontrollera att kioskwebbläsaren har åtkomst till 127.0.0.1 på plattan.",
    .kioskClosedThreeTimes =
        "Kioskwebbläsaren stängdes före fotobåsets start tre gånger. Öppna "
        "kioskwebbläsaren på datorn och kontrollera att webbläsaren kan "
        "starta.",
    .windowNotReady = "WebKitGTK hann inte visa gästläget.",
    .windowWhite = "Gästläget laddades men WebKitGTK visade ett vitt fönster.",
    .windowSilentAfterReload = "Gästläget svarade inte efter omladdning i WebKitGTK.",
    .printAlreadySent = "Bilden har redan skickats. Kontrollera utskriftskön i CUPS.",
    .printUnconfirmed = "Kunde inte bekräfta utskriften. Kontrollera RX1-kön i CUPS.",
    .printerListFailed = "CUPS kunde inte läsa skrivarköerna.",
    .printerListUnexpected = "Oväntat svar från CUPS.",
    .lightScanFailed = "Sökningen misslyckades. Kontrollera Bluetooth på datorn.",
    .pageScript = "window.Y4Platform=\"linux\";",
};

#ifdef _WIN32
inline constexpr const PlatformTexts& platformTexts = windowsTexts;
#else
inline constexpr const PlatformTexts& platformTexts = linuxTexts;
#endif

}  // namespace y4
