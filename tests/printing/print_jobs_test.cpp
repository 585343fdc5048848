/*
 * Sends print requests to a running booth and checks the HTTP answers, the pages that reach a
 * private CUPS and the temporary pictures left behind. The usual path is to add a queue, start the
 * booth, list the printers and then print. The job ids are the state that ties requests together:
 * once a print has gone to the script its id is taken, even if the script failed, and a repeat
 * gets 409. A request refused before that leaves its id free.
 */
#include <chrono>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/platform_texts.h"
#include "tests/printing/printing_booth.h"

namespace y4::test {
namespace {

using namespace std::chrono_literals;

TEST_F(PrintingRoutes, QueueNamesAreMatchedExactly) {
    cups.addQueue("Photo-RX1", "Generic CUPS-PDF Printer");
    startBooth("\"photo-rx1\"\n");
    std::string admin = booth->unlock();
    // The script itself would find the queue in any letter case; the choice must not.
    ClientResponse full = listing(admin);
    // The listing gives the spelling of CUPS, and the header asks for a choice because the
    // "photo-rx1" handed to startBooth does not count as this queue.
    EXPECT_EQ(full.body, jsonText({"Photo-RX1"}));
    EXPECT_EQ(full.header("X-Y4-Select-Printer"), "1");
    // These refusals leave jobA free: the same id prints below once the exact name is chosen.
    EXPECT_EQ(print("photo-rx1", jobA, smallPicture()).status, 400);
    EXPECT_EQ(print("PHOTO-RX1", jobA, smallPicture()).status, 400);
    EXPECT_EQ(choose(R"({"queue":"Photo-RX1"})", admin).status, 204);
    EXPECT_EQ(print("Photo-RX1", jobA, smallPicture()).status, 204);
    EXPECT_TRUE(leftoverPictures().empty());
}

TEST_F(PrintingRoutes, PrintsTheSheetOnceAndRemembersTheJobForADay) {
    cups.addQueue("Photo-RX1", "Generic CUPS-PDF Printer");
    startBooth();
    listing();
    std::string sheet =
        jpegPicture(1800, 1200, [](int x, int) { return x < 900 ? Colour::red : Colour::blue; });
    ClientResponse first = print("Photo-RX1", jobA, sheet);
    EXPECT_EQ(first.status, 204) << first.body;
    EXPECT_TRUE(leftoverPictures().empty());
    auto pages = cups.waitForPrinted("Photo-RX1");
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pdfField(pages[0], "Pages"), "1");
    // Turned clockwise: the picture's left half is the upper half of the page.
    Raster page = renderPage(pages[0], 20);
    // At 20 dots per inch the 4 × 6 inch page is 80 × 120 pixels, so these points are (40, 2) and
    // (40, 117), just inside the top and bottom edges.
    EXPECT_EQ(page.at(page.width / 2, 2), Colour::red);
    EXPECT_EQ(page.at(page.width / 2, page.height - 3), Colour::blue);

    ClientResponse again = print("Photo-RX1", jobA, sheet);
    EXPECT_EQ(again.status, 409);
    EXPECT_EQ(again.body, std::string(platformTexts.printAlreadySent) + "\n");
    EXPECT_TRUE(leftoverPictures().empty());

    // Only the booth's own clock moves. At 23:59:59 the job is still refused, and at exactly 24
    // hours it is free. The refused repeats do not start the day anew.
    booth->clock().advance(24h - 1s);
    EXPECT_EQ(print("Photo-RX1", jobA, sheet).status, 409);
    booth->clock().advance(1s);
    EXPECT_EQ(print("Photo-RX1", jobA, sheet).status, 204);
    EXPECT_EQ(cups.waitForPrinted("Photo-RX1").size(), 2u);
}

TEST_F(PrintingRoutes, AQueueThatCannotPrintAnswers502AndTheJobStaysTaken) {
    cups.addQueue("Photo-RX1", "Generic CUPS-PDF Printer");
    startBooth();
    listing();
    cups.run({"cupsdisable", "Photo-RX1"});
    ClientResponse failed = print("Photo-RX1", jobA, smallPicture());
    EXPECT_EQ(failed.status, 502);
    EXPECT_EQ(failed.body, std::string(platformTexts.printUnconfirmed) + "\n");
    EXPECT_TRUE(leftoverPictures().empty());

    cups.run({"cupsenable", "Photo-RX1"});
    // The queue works again, but the 502 left it unconfirmed whether a page came out, so the same
    // id stays refused and a new one is needed.
    EXPECT_EQ(print("Photo-RX1", jobA, smallPicture()).status, 409);
    EXPECT_EQ(print("Photo-RX1", jobB, smallPicture()).status, 204);
    EXPECT_TRUE(leftoverPictures().empty());
}

TEST_F(PrintingRoutes, AHangingPrintScriptIsKilledAtItsLimit) {
    startBooth();
    // Lists one queue, then never finishes a print.
    booth->booth().printers.script =
        PrintScript{R"(if [ "$Y4_MODE" = list ]; then echo '["Hang-RX1"]'; else sleep 60; fi)", 1s};
    // The script has to be replaced before this call, since listing already runs it. No CUPS queue
    // is added, as the script names one itself.
    listing();
    auto start = std::chrono::steady_clock::now();
    ClientResponse hung = print("Hang-RX1", jobA, smallPicture());
    EXPECT_EQ(hung.status, 502);
    // The script's limit is 1 second and its sleep 60, so 10 seconds leaves room for a slow
    // machine and still shows the sleep was cut short.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_TRUE(leftoverPictures().empty());
}

TEST_F(PrintingRoutes, RequestsThatAreNotPrintJobs) {
    cups.addQueue("Photo-RX1", "Generic CUPS-PDF Printer");
    startBooth();
    listing();
    struct Case {
        std::string why;
        std::string queue;
        std::string job;
        std::string picture;
        int status;
        std::string answer;
    };
    const std::string picture = smallPicture();
    for (const Case& refused : {
             Case{"upper-case job", "Photo-RX1", "0B3A4C8E-1F2D-4E5A-9B6C-7D8E9F0A1B2C", picture,
                  400, "Välj en skrivare.\n"},
             Case{"short job", "Photo-RX1", "0b3a4c8e", picture, 400, "Välj en skrivare.\n"},
             Case{"no job", "Photo-RX1", "", picture, 400, "Välj en skrivare.\n"},
             Case{"no queue", "", jobA, picture, 400, "Välj en skrivare.\n"},
             Case{"long queue", std::string(257, 'x'), jobA, picture, 400, "Välj en skrivare.\n"},
             Case{"not a JPEG", "Photo-RX1", jobA, "GIF89a", 400, "Ogiltig JPEG.\n"},
         }) {
        ClientResponse answer = print(refused.queue, refused.job, refused.picture);
        EXPECT_EQ(answer.status, refused.status) << refused.why;
        EXPECT_EQ(answer.body, refused.answer) << refused.why;
    }
    // The broken picture did not use up the job.
    EXPECT_EQ(print("Photo-RX1", jobA, picture).status, 204);

    // jobB has not been used yet, so the 403 comes from the missing token and cannot hide a repeat
    // of a taken job.
    ClientRequest noToken{.method = "POST",
                          .target = "/api/print?queue=Photo-RX1",
                          .headers = {{"Origin", "http://127.0.0.1:41876"}, {"X-Y4-Job", jobB}},
                          .body = picture};
    ClientResponse forged = booth->send(noToken);
    EXPECT_EQ(forged.status, 403);
    EXPECT_EQ(forged.body, "Otillåten utskriftsbegäran.\n");
    EXPECT_TRUE(leftoverPictures().empty());
    EXPECT_EQ(cups.waitForPrinted("Photo-RX1").size(), 1u);
}

TEST_F(PrintingRoutes, TestPrintsNeedTheAdministrator) {
    cups.addQueue("Photo-RX1", "Generic CUPS-PDF Printer");
    startBooth();
    listing();
    ClientResponse guest = print("Photo-RX1", jobA, smallPicture(), "/api/test-print");
    EXPECT_EQ(guest.status, 401);
    EXPECT_EQ(guest.body, "Ange administratörskoden.\n");
    std::string admin = booth->unlock();
    // The guest's 401 did not take jobA, so the administrator can still print under it.
    EXPECT_EQ(print("Photo-RX1", jobA, smallPicture(), "/api/test-print", admin).status, 204);
    // Both print routes share the set of printed jobs.
    EXPECT_EQ(print("Photo-RX1", jobA, smallPicture()).status, 409);
}

TEST_F(PrintingRoutes, WithoutATemporaryFolderNothingIsPrintedAndTheJobStaysFree) {
    cups.addQueue("Photo-RX1", "Generic CUPS-PDF Printer");
    startBooth();
    listing();
    const auto temp = booth->home().tempDir();
    const auto away = booth->home().root() / "tmp-away";
    std::filesystem::rename(temp, away);
    ClientResponse failed = print("Photo-RX1", jobA, smallPicture());
    std::filesystem::rename(away, temp);
    EXPECT_EQ(failed.status, 500);
    EXPECT_EQ(failed.body, "Kunde inte skapa temporär bild.\n");
    // CUPS lists a job as soon as it takes one, so an empty list shows at once that nothing was
    // sent.
    EXPECT_EQ(cups.jobs("Photo-RX1"), "");

    EXPECT_EQ(print("Photo-RX1", jobA, smallPicture()).status, 204);
    EXPECT_TRUE(leftoverPictures().empty());
}

}  // namespace
}  // namespace y4::test
