/*
 * Tests how the booth lists print queues and keeps the chosen one, by sending requests to a booth
 * that talks to a test scheduler. Queues are added before the booth starts, and some tests start
 * it with the text of a saved choice. The same listing is then compared for an administrator, who
 * sees the queues to choose from, and a guest, who sees at most the chosen one. The saved file is
 * read back to check what a choice, or a refused choice, leaves behind.
 */
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "platform/platform_texts.h"
#include "tests/printing/printing_booth.h"

namespace y4::test {
namespace {

using namespace std::chrono_literals;

TEST_F(PrintingRoutes, ListingOrdersQueuesAndShowsGuestsOnlyTheUsableOne) {
    cups.addQueue("B-RX1", "Generic CUPS-PDF Printer");
    cups.addQueue("A-RX1", "Generic CUPS-PDF Printer");
    // Same make and model as the other two, so its absence from the listing comes from its name.
    // The queues are also added out of order, to show that the listing sorts them.
    cups.addQueue("Office", "Generic CUPS-PDF Printer");
    startBooth();
    std::string admin = booth->unlock();

    ClientResponse full = listing(admin);
    EXPECT_EQ(full.status, 200);
    EXPECT_EQ(full.header("Content-Type"), "application/json");
    EXPECT_EQ(full.body, jsonText({"A-RX1", "B-RX1"}));
    EXPECT_FALSE(full.hasHeader("X-Y4-Select-Printer"));
    EXPECT_EQ(listing().body, jsonText({"A-RX1"}));

    // The first queue was taken as the choice for this run only.
    EXPECT_EQ(print("A-RX1", jobA, smallPicture()).status, 204);
    EXPECT_FALSE(std::filesystem::exists(printerFile(booth->home())));
    EXPECT_EQ(cups.waitForPrinted("A-RX1").size(), 1u);
}

TEST_F(PrintingRoutes, ASavedQueueThatIsGoneAsksForANewChoice) {
    cups.addQueue("A-RX1", "Generic CUPS-PDF Printer");
    cups.addQueue("B-RX1", "Generic CUPS-PDF Printer");
    startBooth("\"C-RX1\"\n");
    std::string admin = booth->unlock();

    ClientResponse full = listing(admin);
    EXPECT_EQ(full.body, jsonText({"A-RX1", "B-RX1"}));
    EXPECT_EQ(full.header("X-Y4-Select-Printer"), "1");
    ClientResponse guest = listing();
    EXPECT_EQ(guest.body, "[]\n");
    EXPECT_FALSE(guest.hasHeader("X-Y4-Select-Printer"));
    // Both prints are refused: the saved queue is gone, and A-RX1 exists but nobody chose it. The
    // booth never falls back to another printer silently.
    EXPECT_EQ(print("C-RX1", jobA, smallPicture()).body, "Välj en skrivare.\n");
    EXPECT_EQ(print("A-RX1", jobA, smallPicture()).status, 400);
}

TEST_F(PrintingRoutes, TheSavedQueueComesFirstAndTheOthersKeepTheirPlaces) {
    for (const char* name : {"A-RX1", "B-RX1", "C-RX1"}) {
        cups.addQueue(name, "Generic CUPS-PDF Printer");
    }
    startBooth("\"B-RX1\"\n");
    // Only the chosen queue moves: A, B, C with B saved becomes B, A, C.
    EXPECT_EQ(listing(booth->unlock()).body, jsonText({"B-RX1", "A-RX1", "C-RX1"}));
    EXPECT_EQ(listing().body, jsonText({"B-RX1"}));
}

TEST_F(PrintingRoutes, ListingNeedsGetAndAWorkingPrintSystem) {
    startBooth();
    ClientResponse posted = booth->command("/api/printers");
    EXPECT_EQ(posted.status, 405);
    EXPECT_EQ(posted.body, "GET krävs.\n");
    EXPECT_EQ(listing().body, "[]\n");
    // Commands the booth starts inherit this, so they look for a scheduler at a socket that does
    // not exist. That must give 503, unlike the empty list of a scheduler without queues.
    setenv("CUPS_SERVER", (booth->home().root() / "gone.sock").c_str(), 1);
    ClientResponse down = listing();
    EXPECT_EQ(down.status, 503);
    EXPECT_EQ(down.body, std::string(platformTexts.printerListFailed) + "\n");
    // This script succeeds and prints valid JSON, but an object instead of an array, which has its
    // own message.
    booth->booth().printers.script.text = "echo '{\"not\": \"a list\"}'";
    ClientResponse odd = listing();
    EXPECT_EQ(odd.status, 503);
    EXPECT_EQ(odd.body, std::string(platformTexts.printerListUnexpected) + "\n");
}

TEST_F(PrintingRoutes, AChoiceIsKeptInPrinterJsonAndSurvivesARestart) {
    cups.addQueue("A-RX1", "Generic CUPS-PDF Printer");
    cups.addQueue("Sal<&>\xc3\xa9-RX1", "Generic CUPS-PDF Printer");
    startBooth();
    std::string admin = booth->unlock();
    const std::string special = "Sal<&>\xc3\xa9-RX1";

    // Nothing was listed in this run yet.
    EXPECT_EQ(choose(R"({"queue":"A-RX1"})", admin).status, 409);
    listing(admin);
    // Unknown members and text after the closing brace are tolerated.
    ClientResponse chosen = choose("{\"queue\":\"" + special + "\",\"other\":1} trailing", admin);
    EXPECT_EQ(chosen.status, 204) << chosen.body;
    EXPECT_EQ(readFile(printerFile(booth->home())), "\"Sal\\u003c\\u0026\\u003e\xc3\xa9-RX1\"\n");
    // No helper file whose name starts with "printer-" may remain beside the saved choice.
    EXPECT_TRUE(filesStartingWith(printerFile(booth->home()).parent_path(), "printer-").empty());
    EXPECT_EQ(listing(admin).body.find("\"Sal\\u003c\\u0026\\u003e"), 1u);  // chosen: first

    std::string saved = readFile(printerFile(booth->home()));
    // The new booth starts from the exact bytes the old one saved, so the escapes must also be
    // read back correctly.
    booth.reset();
    startBooth(saved);
    ClientResponse guest = listing();
    EXPECT_EQ(guest.body, "[\"Sal\\u003c\\u0026\\u003e\xc3\xa9-RX1\"]\n");
}

TEST_F(PrintingRoutes, RefusedChoicesLeaveTheOldOne) {
    cups.addQueue("A-RX1", "Generic CUPS-PDF Printer");
    cups.addQueue("B-RX1", "Generic CUPS-PDF Printer");
    startBooth("\"B-RX1\"\n");
    std::string admin = booth->unlock();
    listing(admin);
    struct Case {
        std::string body;
        int status;
        std::string answer;
    };
    // Well-formed bodies that name no listed queue get 409: an empty name, a missing member, or a
    // name in the wrong case. Bodies of the wrong shape or size get 400. The padded one names a
    // valid queue and fails on size alone: 24 bytes before the padding, 1024 spaces and 2 closing
    // bytes make 1050.
    const std::string tooLong(257, 'q');
    for (const Case& refused : {
             Case{R"({"queue":""})", 409,
                  "Kunde inte spara vald skrivare. Hämta skrivarna igen.\n"},
             Case{R"({})", 409, "Kunde inte spara vald skrivare. Hämta skrivarna igen.\n"},
             Case{R"({"queue":"a-rx1"})", 409,
                  "Kunde inte spara vald skrivare. Hämta skrivarna igen.\n"},
             Case{"{\"queue\":\"" + tooLong + "\"}", 400, "Välj en skrivare.\n"},
             Case{R"({"queue":7})", 400, "Välj en skrivare.\n"},
             Case{R"(["A-RX1"])", 400, "Välj en skrivare.\n"},
             Case{R"({"queue":"A-RX1")", 400, "Välj en skrivare.\n"},
             Case{"{\"queue\":\"A-RX1\",\"pad\":\"" + std::string(1024, ' ') + "\"}", 400,
                  "Välj en skrivare.\n"},
         }) {
        ClientResponse answer = choose(refused.body, admin);
        EXPECT_EQ(answer.status, refused.status) << refused.body.substr(0, 40);
        EXPECT_EQ(answer.body, refused.answer) << refused.body.substr(0, 40);
    }
    EXPECT_EQ(choose(R"({"queue":"A-RX1"})", "").status, 401);
    // A valid administrator cookie and an Origin header are not enough to change the choice: this
    // request gets 403, while the one without a cookie above gets 401.
    ClientRequest noToken{.method = "POST",
                          .target = "/api/printer-selection",
                          .headers = {{"Origin", "http://127.0.0.1:41876"}, {"Cookie", admin}},
                          .body = R"({"queue":"A-RX1"})"};
    ClientResponse forged = booth->send(noToken);
    EXPECT_EQ(forged.status, 403);
    EXPECT_EQ(forged.body, "Otillåten begäran.\n");
    // After all the refusals, both the file and the running booth must still hold B-RX1.
    EXPECT_EQ(readFile(printerFile(booth->home())), "\"B-RX1\"\n");
    EXPECT_EQ(listing().body, jsonText({"B-RX1"}));
}

}  // namespace
}  // namespace y4::test
