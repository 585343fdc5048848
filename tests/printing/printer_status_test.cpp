/*
 * Tests how the text a status script prints becomes a queue status, how that status becomes a
 * Swedish sentence with an attention flag, and how StatusReader lets many callers share one run of
 * the script. The parsing tests need only text. The reader tests start real shell scripts, while
 * the age of a reading is moved by a clock set by hand. Where a script is held back by marker
 * files, the test waits for its run to start before going on, so that it is settled who runs and
 * who shares.
 */
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "printing/printer_status.h"
#include "printing/status_reader.h"
#include "tests/support/settable_clock.h"
#include "tests/support/temp_home.h"

namespace y4 {
namespace {

TEST(QueueStatusLines, ReadsTheQueueItsReasonsAndJobs) {
    auto status = parseQueueStatus(
        "queue stopped accepting\nreason media-empty error\nreason paused error\n"
        "job 7 completed\njob 12 pending\n");
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exists);
    EXPECT_EQ(status->state, "stopped");
    EXPECT_TRUE(status->accepting);
    EXPECT_EQ(status->reasons,
              (std::vector<StateReason>{{"media-empty", "error"}, {"paused", "error"}}));
    EXPECT_EQ(status->jobs, (std::vector<SpoolerJobState>{{"7", "completed"}, {"12", "pending"}}));

    // A queue that is gone is a good reading with exists false, not an error.
    auto missing = parseQueueStatus("queue missing\n");
    ASSERT_TRUE(missing);
    EXPECT_FALSE(missing->exists);
}

TEST(QueueStatusLines, RefusesAnythingElse) {
    // One bad line refuses the whole output: an unknown state or severity, a job number with a
    // letter, a second queue line, or a job of a missing queue.
    for (const char* output : {
             "",
             "queue\n",
             "queue napping accepting\n",
             "queue idle maybe\n",
             "reason media-empty error\nqueue idle accepting\n",  // reason before the queue
             "queue idle accepting\nreason media-empty fatal\n",
             "queue idle accepting\njob 7 lost\n",
             "queue idle accepting\njob x7 pending\n",
             "queue idle accepting\nqueue idle accepting\n",
             "queue missing\njob 1 pending\n",
             "Print system unavailable\n",
         }) {
        EXPECT_FALSE(parseQueueStatus(output)) << output;
    }
}

struct MeaningCase {
    std::string lines;
    std::string text;
    bool attention;
};

TEST(QueueStatusMeaning, TellsAPersonWhatTheQueueNeeds) {
    // The rows fix an order of weight. A jam wins over an open door though it is listed second,
    // and paused gives way to other reasons, even to one without a text such as
    // input-tray-missing. A stopped queue with no reason reads as paused. Severity alone does not
    // decide: media-needed is a warning yet asks for attention, and offline counts though it is
    // only a report, while other is ignored.
    const std::vector<MeaningCase> cases{
        {"queue idle accepting\n", "Skrivaren är redo.", false},
        {"queue printing accepting\njob 3 processing\n", "Skriver ut …", false},
        {"queue stopped accepting\nreason media-empty error\nreason paused error\n",
         "Papperet är slut. Fyll på papper.", true},
        {"queue stopped accepting\nreason media-needed warning\n",
         "Papperet är slut. Fyll på papper.", true},
        {"queue stopped accepting\nreason marker-supply-empty error\nreason paused error\n",
         "Färgbandet är slut. Byt färgband.", true},
        {"queue idle accepting\nreason marker-supply-low warning\n", "Färgbandet tar snart slut.",
         false},
        {"queue stopped accepting\nreason door-open error\n", "Luckan är öppen.", true},
        {"queue stopped accepting\nreason cover-open error\n", "Luckan är öppen.", true},
        // The jam is the graver news when the door is open too.
        {"queue stopped accepting\nreason door-open error\nreason media-jam error\n",
         "Papperet har fastnat.", true},
        {"queue printing accepting\nreason offline report\n",
         "Skrivaren svarar inte. Kontrollera kabel och ström.", true},
        {"queue printing accepting\nreason connecting-to-device report\n",
         "Skrivaren svarar inte. Kontrollera kabel och ström.", true},
        {"queue stopped accepting\nreason paused error\n", "Utskriftskön är pausad.", true},
        {"queue stopped accepting\n", "Utskriftskön är pausad.", true},
        // A reason without a text of its own is shown by its name.
        {"queue stopped accepting\nreason input-tray-missing error\nreason paused error\n",
         "input-tray-missing", true},
        {"queue idle accepting\nreason toner-low warning\n", "toner-low", false},
        // Reports and the scheduler's own bookkeeping are not news for a person.
        {"queue printing accepting\nreason cups-waiting-for-job-completed error\n", "Skriver ut …",
         false},
        {"queue idle accepting\nreason other report\n", "Skrivaren är redo.", false},
        {"queue idle rejecting\n", "Utskriftskön tar inte emot utskrifter.", true},
        {"queue missing\n", "Utskriftskön finns inte längre. Välj en ny utskriftskö.", true},
    };
    for (const MeaningCase& c : cases) {
        auto status = parseQueueStatus(c.lines);
        ASSERT_TRUE(status) << c.lines;
        StatusMeaning meaning = meaningOf(*status);
        EXPECT_EQ(meaning.text, c.text) << c.lines;
        EXPECT_EQ(meaning.attention, c.attention) << c.lines;
    }
}

TEST(PrintOutput, TheSpoolersJobNumber) {
    EXPECT_EQ(spooledJobId("job 42\n"), "42");
    // Lines before the job line are skipped, and a number with other characters in it gives no
    // value.
    EXPECT_EQ(spooledJobId("some warning\njob 7\n"), "7");
    EXPECT_EQ(spooledJobId(""), std::nullopt);
    EXPECT_EQ(spooledJobId("job Q-7\n"), std::nullopt);
}

// A status script that counts its runs and reports what the test wrote, once the test lets it.
class HeldStatusScript {
  public:
    // Each run adds a line to runs, polls for the file go every 20 ms, deletes it and then prints
    // the report. Deleting go makes one letRun() release one run, and reading the report last lets
    // a test write it until then.
    HeldStatusScript()
        : text_("echo run >>'" + path("runs") + "'\nwhile [ ! -e '" + path("go") +
                "' ]; do sleep 0.02; done\nrm -f '" + path("go") + "'\ncat '" + path("report") +
                "'\n") {}

    PrintScript script() const { return PrintScript{text_, std::chrono::seconds(20)}; }
    void report(const std::string& lines) { std::ofstream(path("report")) << lines; }
    void letRun() { std::ofstream(path("go")) << "go"; }
    // Waits until the script has started `count` runs.
    void waitForRuns(long count) {
        // Real time, as the script is a real process that the settable clock does not move. After
        // 20 seconds this returns without an error, and the caller's own checks must notice.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (runs() < count && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    long runs() const {
        std::ifstream in(path("runs"));
        return std::count(std::istreambuf_iterator<char>(in), {}, '\n');
    }

  private:
    std::string path(const std::string& name) const { return (home_.root() / name).string(); }

    // Must stay above text_, whose initializer calls path() and so uses home_.
    test::TempHome home_;
    std::string text_;
};

TEST(StatusReader, OneRunASecondSharedByEveryCaller) {
    test::SettableClock clock;
    StatusReader reader(clock);
    HeldStatusScript held;
    const PrintScript script = held.script();

    // Without an earlier reading, a caller that comes during the run waits for its reading.
    held.report("queue idle accepting\n");
    auto first = std::async(std::launch::async, [&] { return reader.read(script, "Q"); });
    held.waitForRuns(1);
    // Whether this caller comes during the run or just after it, the clock has not moved, so it
    // shares the reading and the count stays 1.
    auto second = std::async(std::launch::async, [&] { return reader.read(script, "Q"); });
    held.letRun();
    ASSERT_TRUE(first.get());
    auto shared = second.get();
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared->state, "idle");
    EXPECT_EQ(held.runs(), 1);

    // Within the second the reading is handed out again.
    clock.advance(std::chrono::milliseconds(999));
    EXPECT_EQ(reader.read(script, "Q")->state, "idle");
    EXPECT_EQ(held.runs(), 1);

    // A second later one caller runs the script; the others take the latest reading meanwhile.
    clock.advance(std::chrono::milliseconds(1));
    held.report("queue stopped accepting\nreason media-empty error\n");
    auto runner = std::async(std::launch::async, [&] { return reader.read(script, "Q"); });
    // Without this wait the read below could become the runner itself and block the test's own
    // thread, the one that has to call letRun().
    held.waitForRuns(2);
    auto meanwhile = reader.read(script, "Q");
    ASSERT_TRUE(meanwhile);
    EXPECT_EQ(meanwhile->state, "idle");
    held.letRun();
    EXPECT_EQ(runner.get()->state, "stopped");
    EXPECT_EQ(reader.read(script, "Q")->state, "stopped");
    EXPECT_EQ(held.runs(), 2);
    EXPECT_EQ(reader.runs(), 2u);
}

// Waits until `count` callers wait for the reader's run under way.
void waitForWaitingCallers(const StatusReader& reader, unsigned count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (reader.waitingCallers() < count && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

struct LongRunCase {
    std::string why;
    std::string report;
    std::chrono::milliseconds takes;  // on the reader's clock
    bool reads;
};

TEST(StatusReader, CallersThatWaitedForARunTakeItsReadingHoweverLongItTook) {
    const std::vector<LongRunCase> cases{
        {"a slow scheduler", "queue idle accepting\n", std::chrono::milliseconds(1500), true},
        // A scheduler that never answers: the run ends, failed, at the script's limit.
        {"a hung scheduler", "Queue state unreadable\n", statusScriptLimit, false},
    };
    for (const LongRunCase& c : cases) {
        test::SettableClock clock;
        StatusReader reader(clock);
        HeldStatusScript held;
        const PrintScript script = held.script();
        held.report(c.report);
        auto first = std::async(std::launch::async, [&] { return reader.read(script, "Q"); });
        held.waitForRuns(1);
        std::vector<std::future<Result<QueueStatus>>> waiting;
        for (int i = 0; i < 5; ++i) {
            waiting.push_back(
                std::async(std::launch::async, [&] { return reader.read(script, "Q"); }));
        }
        // All five must be waiting before the clock moves, so that each has joined the first run.
        // The wait gives up quietly after 20 seconds, hence the check after it.
        waitForWaitingCallers(reader, 5);
        ASSERT_EQ(reader.waitingCallers(), 5u) << c.why;
        // The script does not really take this long: only the reader's clock jumps. After 1500 ms
        // a reading aged from the start of its run would already be too old, and the waiting
        // callers could start runs of their own.
        clock.advance(c.takes);
        held.letRun();
        EXPECT_EQ(bool(first.get()), c.reads) << c.why;
        for (auto& caller : waiting) {
            auto reading = caller.get();
            EXPECT_EQ(bool(reading), c.reads) << c.why;
            if (reading) {
                EXPECT_EQ(reading->state, "idle") << c.why;
            }
        }
        // Six callers, one run: a failure is shared as well, instead of each caller trying in
        // turn.
        EXPECT_EQ(held.runs(), 1) << c.why;
        EXPECT_EQ(reader.runs(), 1u) << c.why;
    }
}

TEST(StatusReader, LaterCallersStartANewRunOnlyASecondAfterTheLastOneEnded) {
    test::SettableClock clock;
    StatusReader reader(clock);
    HeldStatusScript held;
    const PrintScript script = held.script();
    held.report("queue idle accepting\n");
    auto first = std::async(std::launch::async, [&] { return reader.read(script, "Q"); });
    held.waitForRuns(1);
    // The run starts at 0 ms and ends at 1500 ms. At 2499 ms its reading is 999 ms old and is
    // handed out again; at 2500 ms it is 1000 ms old and a new run starts. Counted from the start,
    // it would be stale at 1000 ms, before the run had even ended.
    clock.advance(std::chrono::milliseconds(1500));
    held.letRun();
    ASSERT_TRUE(first.get());

    // The reading is a second old only a second after its run ended, however long it ran.
    clock.advance(std::chrono::milliseconds(999));
    // Called on the test's own thread, so this read must not start a run: nobody would let it go.
    auto again = reader.read(script, "Q");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->state, "idle");
    EXPECT_EQ(held.runs(), 1);

    clock.advance(std::chrono::milliseconds(1));
    held.report("queue stopped accepting\nreason media-empty error\n");
    auto runner = std::async(std::launch::async, [&] { return reader.read(script, "Q"); });
    held.waitForRuns(2);
    held.letRun();
    EXPECT_EQ(runner.get()->state, "stopped");
    EXPECT_EQ(held.runs(), 2);
}

TEST(StatusReader, AFailingOrUnreadableRunFailsTheReading) {
    test::SettableClock clock;
    StatusReader reader(clock);
    EXPECT_FALSE(reader.read(PrintScript{"exit 3"}, "Q"));
    // A second between the reads lets each start its own run; the last one shows that failures do
    // not stick.
    clock.advance(std::chrono::seconds(1));
    EXPECT_FALSE(reader.read(PrintScript{"echo 'queue on fire'"}, "Q"));
    clock.advance(std::chrono::seconds(1));
    EXPECT_TRUE(reader.read(PrintScript{"echo 'queue idle accepting'"}, "Q"));
}

}  // namespace
}  // namespace y4
