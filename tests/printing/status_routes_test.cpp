/*
 * Tests the printer status and resume routes with queues whose backend plays printer states on
 * command. A typical test tells the backend what to do, sends a job, asks for the status until the
 * expected state appears, and then checks the Swedish text and the job's state. Two clocks matter:
 * the booth's own, moved by hand, decides when the queue is read anew, while real time limits how
 * long a test keeps asking. Other tests replace the print script to count its runs or make it
 * fail, or use a scheduler that refuses to resume.
 */
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <boost/json.hpp>

#include "tests/printing/printing_booth.h"

namespace y4::test {
namespace {

using namespace std::chrono_literals;

// The printing routes with queues on the test backend that plays printer states.
class PrinterStatusRoutes : public PrintingRoutes {
  protected:
    static constexpr const char* queue = "State-RX1";

    void startWithStateQueue() {
        cups.addStateQueue(queue, "DNP RX1");
        startBooth();
        // The listing is more than a check: it makes the only queue the choice for this run, and
        // status, print and resume work on the chosen queue.
        ASSERT_EQ(listing().status, 200);
    }

    boost::json::object status() {
        ClientResponse answer = booth->send({.target = "/api/printer-status"});
        EXPECT_EQ(answer.status, 200) << answer.body;
        EXPECT_EQ(answer.header("Content-Type"), "application/json");
        return boost::json::parse(answer.body).as_object();
    }

    // Asks until the answer satisfies `wanted`: each time a second later on the booth's clock,
    // so that every ask reads the queue anew. Returns the last answer.
    boost::json::object statusUntil(const std::function<bool(const boost::json::object&)>& wanted) {
        // The limit is in real time, while the booth's clock jumps a second per ask: ten asks move
        // it ten seconds but sleep only half a second. When the limit passes nothing fails here,
        // so callers check the returned answer again.
        const auto deadline = std::chrono::steady_clock::now() + busyLimit;
        boost::json::object answer;
        while (std::chrono::steady_clock::now() < deadline) {
            booth->clock().advance(1s);
            answer = status();
            if (wanted(answer)) {
                break;
            }
            std::this_thread::sleep_for(50ms);
        }
        return answer;
    }

    // The state the answer gives for `job`, or "" when it lists no such job.
    static std::string jobState(const boost::json::object& answer, const std::string& job) {
        for (const auto& entry : answer.at("jobs").as_array()) {
            if (entry.at("job").as_string() == job) {
                return std::string(entry.at("state").as_string());
            }
        }
        return "";
    }

    // False means either that the job is not waiting or that it is not listed, so callers
    // establish the job's state first.
    static bool jobWaits(const boost::json::object& answer, const std::string& job) {
        for (const auto& entry : answer.at("jobs").as_array()) {
            if (entry.at("job").as_string() == job) {
                return entry.at("waiting").as_bool();
            }
        }
        return false;
    }

    // An empty cookie makes this a guest's request.
    ClientResponse resume(const std::string& cookie) {
        return booth->command("/api/printer-resume", "", cookie);
    }
};

TEST_F(PrinterStatusRoutes, FollowsAJobFromTheQueueToPaper) {
    startWithStateQueue();
    boost::json::object ready = status();
    EXPECT_EQ(ready.at("queue").as_string(), queue);
    EXPECT_EQ(ready.at("state").as_string(), "idle");
    EXPECT_EQ(ready.at("text").as_string(), "Skrivaren är redo.");
    EXPECT_FALSE(ready.at("attention").as_bool());
    EXPECT_TRUE(ready.at("jobs").as_array().empty());

    // Set before printing, so that the job stays in "processing" until a poll sees it; a quick job
    // could be finished before the first ask.
    cups.printerDoes(queue, "hold");
    ASSERT_EQ(print(queue, jobA, smallPicture()).status, 204);
    boost::json::object printing =
        statusUntil([](const auto& answer) { return jobState(answer, jobA) == "processing"; });
    EXPECT_EQ(printing.at("state").as_string(), "printing");
    EXPECT_EQ(printing.at("text").as_string(), "Skriver ut …");
    EXPECT_FALSE(jobWaits(printing, jobA));

    // Releases the job the printer is holding.
    cups.printerDoes(queue, "ok");
    boost::json::object done = statusUntil([](const auto& answer) {
        // Both conditions are needed, because the job and the queue are separate parts of the
        // answer and the text checked below follows the queue.
        return jobState(answer, jobA) == "completed" && answer.at("state").as_string() == "idle";
    });
    EXPECT_EQ(jobState(done, jobA), "completed");
    EXPECT_EQ(done.at("text").as_string(), "Skrivaren är redo.");
    // A completed job is remembered: sending the same one again is a conflict, not a second print.
    EXPECT_EQ(print(queue, jobA, smallPicture()).status, 409);
}

TEST_F(PrinterStatusRoutes, AJobWaitsOnAnEmptyPrinterAndPrintsOnceTheOperatorResumes) {
    startWithStateQueue();
    cups.printerDoes(queue, "media-empty-error");
    ASSERT_EQ(print(queue, jobA, smallPicture()).status, 204);
    // First the backend must have written its report, then the polling below gives the scheduler
    // time to take it. A failure here points at the backend, a later one at the scheduler or the
    // booth.
    ASSERT_TRUE(cups.waitForReport(queue));
    boost::json::object empty =
        statusUntil([](const auto& answer) { return answer.at("state").as_string() == "stopped"; });
    EXPECT_EQ(empty.at("text").as_string(), "Papperet är slut. Fyll på papper.");
    EXPECT_TRUE(empty.at("attention").as_bool());
    const auto& reasons = empty.at("reasons").as_array();
    // The backend was told "media-empty-error"; the answer lists the reason without its severity
    // suffix.
    EXPECT_NE(std::find(reasons.begin(), reasons.end(), boost::json::value("media-empty")),
              reasons.end());
    EXPECT_EQ(jobState(empty, jobA), "pending");
    EXPECT_TRUE(jobWaits(empty, jobA));
    // Still in the queue: the same sheet is not sent twice.
    EXPECT_EQ(print(queue, jobA, smallPicture()).status, 409);

    // Refilled; resuming is the operator's.
    cups.printerDoes(queue, "ok");
    ClientResponse guest = resume("");
    EXPECT_EQ(guest.status, 401);
    EXPECT_EQ(guest.body, "Ange administratörskoden.\n");
    ClientResponse resumed = resume(booth->unlock());
    EXPECT_EQ(resumed.status, 204) << resumed.body;
    boost::json::object done = statusUntil([](const auto& answer) {
        return jobState(answer, jobA) == "completed" && answer.at("state").as_string() == "idle";
    });
    EXPECT_EQ(done.at("state").as_string(), "idle");
    EXPECT_EQ(done.at("text").as_string(), "Skrivaren är redo.");
    EXPECT_FALSE(done.at("attention").as_bool());
}

// The counterpart of the completed case: an aborted job put nothing on paper, so the same job is
// accepted again. Once that second attempt completes, a third gets 409.
TEST_F(PrinterStatusRoutes, AJobTheSpoolerAbortedMayBeSentAgain) {
    startWithStateQueue();
    cups.printerDoes(queue, "fail");
    ASSERT_EQ(print(queue, jobA, smallPicture()).status, 204);
    ASSERT_TRUE(cups.waitForReport(queue));
    boost::json::object aborted =
        statusUntil([](const auto& answer) { return jobState(answer, jobA) == "aborted"; });
    EXPECT_EQ(jobState(aborted, jobA), "aborted");
    EXPECT_FALSE(jobWaits(aborted, jobA));

    cups.printerDoes(queue, "ok");
    ASSERT_EQ(print(queue, jobA, smallPicture()).status, 204);
    boost::json::object done = statusUntil([](const auto& answer) {
        return jobState(answer, jobA) == "completed" && answer.at("state").as_string() == "idle";
    });
    EXPECT_EQ(jobState(done, jobA), "completed");
    EXPECT_EQ(print(queue, jobA, smallPicture()).status, 409);
}

TEST_F(PrinterStatusRoutes, ConcurrentCallersShareOneRunPerSecond) {
    startWithStateQueue();
    // The carried script, counting its status runs in a file first.
    const std::filesystem::path runs = booth->home().root() / "status-runs";
    // The added line appends to the file only when the script runs in status mode. Runs in other
    // modes, such as the listing, pass through uncounted, and the carried script follows
    // unchanged.
    const std::string counted = "[ \"$Y4_MODE\" != status ] || echo run >>'" + runs.string() +
                                "'\n" + std::string(carriedPrintScript().text);
    booth->booth().printers.script = PrintScript{counted};
    auto countRuns = [&] {
        // A file that does not exist yet counts as zero runs.
        std::ifstream in(runs);
        return std::count(std::istreambuf_iterator<char>(in), {}, '\n');
    };
    auto askTogether = [&] {
        // Sized before the threads start, so the vector never reallocates and each thread writes
        // only its own element.
        std::vector<std::string> bodies(20);
        {
            // Leaving this inner block joins the threads, so every body is complete before the
            // vector is returned.
            std::vector<std::jthread> callers;
            for (auto& body : bodies) {
                callers.emplace_back(
                    [&] { body = booth->send({.target = "/api/printer-status"}).body; });
            }
        }
        return bodies;
    };
    std::vector<std::string> first = askTogether();
    // Twenty callers at the same booth time share one run and get identical answers.
    EXPECT_EQ(countRuns(), 1);
    for (const auto& body : first) {
        EXPECT_EQ(body, first.front());
    }
    EXPECT_NE(first.front().find("\"Skrivaren är redo.\""), std::string::npos) << first.front();
    // Checks the edge of the one-second window: 999 ms after the first run its answer is still
    // reused, and one more millisecond, 1000 ms in all, brings the second run.
    booth->clock().advance(999ms);
    askTogether();
    EXPECT_EQ(countRuns(), 1);
    booth->clock().advance(1ms);
    askTogether();
    EXPECT_EQ(countRuns(), 2);
    // The booth's own count must agree with the number of lines in the file.
    EXPECT_EQ(booth->booth().printerStatus.runs(), 2u);
}

TEST_F(PrinterStatusRoutes, AScriptThatFailsOrHangsGivesAnUnknownState) {
    startBooth();
    // Listing has to work in each case, so that Lab-RX1 becomes the chosen queue and only the
    // status part goes wrong. No such queue exists in the scheduler; the script's word is enough.
    const std::string listsOne =
        R"(if [ "$Y4_MODE" = list ]; then echo '["Lab-RX1"]'; exit 0; fi
)";
    struct Case {
        std::string why;
        std::string status;
    };
    // The hanging script prints a well-formed line before it sleeps, so output from a run that
    // never finished must not be taken as an idle printer. The last one ends normally but names a
    // state that does not exist.
    const std::vector<Case> cases{
        {"fails", "echo 'Queue state unreadable' >&2; exit 1"},
        {"hangs", "echo 'queue idle accepting'; sleep 60"},
        {"answers nonsense", "echo 'queue sleepy accepting'"},
    };
    std::vector<std::string> texts(cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        texts[i] = listsOne + cases[i].status;
        booth->booth().printers.script = PrintScript{texts[i], 1s};
        ASSERT_EQ(listing().status, 200);
        // Moves past the one-second window, so each case runs its own script instead of getting
        // the answer of the case before.
        booth->clock().advance(1s);
        ClientResponse answer = booth->send({.target = "/api/printer-status"});
        // A failed script is not an HTTP error: the request succeeds and the body carries the
        // unknown state.
        EXPECT_EQ(answer.status, 200) << cases[i].why;
        boost::json::object object = boost::json::parse(answer.body).as_object();
        EXPECT_EQ(object.at("state").as_string(), "unknown") << cases[i].why;
        EXPECT_EQ(object.at("text").as_string(), "Skrivarens status är okänd.") << cases[i].why;
        EXPECT_EQ(object.at("queue").as_string(), "Lab-RX1") << cases[i].why;
    }
}

// With no queues there is nothing to choose. Status still answers 200 and asks for a choice, while
// resume has no queue to act on and gets 400.
TEST_F(PrinterStatusRoutes, WithoutAChosenQueueOrWithAnotherMethod) {
    startBooth();
    boost::json::object none = status();
    EXPECT_EQ(none.at("state").as_string(), "unknown");
    EXPECT_EQ(none.at("text").as_string(), "Välj en skrivare.");
    ClientResponse posted = booth->command("/api/printer-status");
    EXPECT_EQ(posted.status, 405);
    EXPECT_EQ(resume(booth->unlock()).status, 400);
}

TEST_F(PrinterStatusRoutes, AResumeTheSpoolerRefusesIsToldInSwedish) {
    // A scheduler of its own that lets nobody but lp resume printers; its clients use it.
    PrivateCups refusing(PrivateCups::Options{.refuseResume = true});
    refusing.addStateQueue(queue, "DNP RX1");
    // Pauses the queue, so that there is something to resume.
    refusing.run({"cupsdisable", queue});
    startBooth();
    ASSERT_EQ(listing().status, 200);
    const std::string admin = booth->unlock();
    ClientResponse forbidden = resume(admin);
    EXPECT_EQ(forbidden.status, 502);
    EXPECT_EQ(forbidden.body,
              "Skrivaren får inte startas av fotobåsets användare. Lägg till användaren i gruppen "
              "lpadmin.\n");
    // The refused resume leaves the queue paused, and the status says so.
    EXPECT_EQ(status().at("text").as_string(), "Utskriftskön är pausad.");

    ClientRequest noToken{.method = "POST",
                          .target = "/api/printer-resume",
                          .headers = {{"Origin", "http://127.0.0.1:41876"}, {"Cookie", admin}}};
    // Here 403 is the booth's own refusal of the request; the 502 above passed on the spooler's.
    EXPECT_EQ(booth->send(noToken).status, 403);
}

TEST_F(PrinterStatusRoutes, AResumeThatFailsOtherwiseSaysSo) {
    cups.addStateQueue(queue, "DNP RX1");
    startBooth();
    ASSERT_EQ(listing().status, 200);
    // The queue goes away after the listing.
    cups.run({"lpadmin", "-x", queue});
    ClientResponse failed = resume(booth->unlock());
    EXPECT_EQ(failed.status, 502);
    EXPECT_EQ(failed.body, "Kunde inte starta skrivaren igen.\n");
    // The status tells a chosen queue that has vanished apart from no choice at all, and asks for
    // a new one.
    EXPECT_EQ(status().at("text").as_string(),
              "Utskriftskön finns inte längre. Välj en ny utskriftskö.");
}

}  // namespace
}  // namespace y4::test
