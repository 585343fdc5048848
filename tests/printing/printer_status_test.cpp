#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "printing/printer_status.h"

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

    auto missing = parseQueueStatus("queue missing\n");
    ASSERT_TRUE(missing);
    EXPECT_FALSE(missing->exists);
}

TEST(QueueStatusLines, RefusesAnythingElse) {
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
    EXPECT_EQ(spooledJobId("some warning\njob 7\n"), "7");
    EXPECT_EQ(spooledJobId(""), std::nullopt);
    EXPECT_EQ(spooledJobId("job Q-7\n"), std::nullopt);
}

}  // namespace
}  // namespace y4
