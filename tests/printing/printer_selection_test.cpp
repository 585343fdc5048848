/*
 * Tests how a script's output becomes a list of print queues, how one queue is chosen and
 * remembered in a small JSON file, and how print jobs and temporary photos are kept apart. The
 * selection tests share a fixture with a temporary home of its own for each test. They load the
 * file, set a script and call queues() before they rely on permits() or save(), because both go by
 * the last good listing. Real shell scripts supply the listings, while the one-day rule for jobs
 * is tested on a clock set by hand.
 */
#include <sys/stat.h>

#include <atomic>
#include <deque>
#include <fstream>
#include <regex>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "platform/platform_texts.h"
#include "printing/printed_jobs.h"
#include "printing/printer_selection.h"
#include "printing/temp_photo.h"
#include "tests/support/settable_clock.h"
#include "tests/support/temp_home.h"

namespace y4 {
namespace {

using namespace std::chrono_literals;
using Names = std::vector<std::string>;

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// A list script that answers `output` in list mode.
PrintScript listing(const std::string& output) {
    static std::deque<std::string> texts;  // the script text must outlive the selection
    // The shell's single quotes and %s pass the JSON through untouched, backslashes included, so
    // the output itself must hold no single quote. A deque leaves its elements in place when it
    // grows, which keeps scripts from earlier calls valid.
    texts.push_back("printf '%s' '" + output + "'");
    return PrintScript{texts.back()};
}

TEST(ParseQueueList, TakesOneArrayOfTextsOnly) {
    struct Case {
        std::string output;
        std::optional<Names> names;
    };
    // null counts as an empty list and white space around the value is allowed, but one element
    // that is no text, or a second value after the array, refuses the whole output.
    for (const Case& item : {
             Case{"[]", Names{}},
             Case{"null\r\n", Names{}},
             Case{"  [\"B\",\"a\\u00e9\"]\n", Names{"B", "a\xc3\xa9"}},
             Case{"[\"A\",1]", std::nullopt},
             Case{"{\"A\":1}", std::nullopt},
             Case{"\"A\"", std::nullopt},
             Case{"", std::nullopt},
             Case{"[\"A\"] [\"B\"]", std::nullopt},
             Case{"Get-CimInstance : Access denied", std::nullopt},
         }) {
        auto parsed = parseQueueList(item.output);
        if (item.names) {
            ASSERT_TRUE(parsed) << item.output;
            EXPECT_EQ(*parsed, *item.names) << item.output;
        } else {
            ASSERT_FALSE(parsed) << item.output;
            EXPECT_EQ(parsed.error().message, platformTexts.printerListUnexpected);
        }
    }
}

class SelectionTest : public ::testing::Test {
  protected:
    std::filesystem::path location() const {
        return home.configDir() / "Y4 Ruzuvar" / "printer.json";
    }

    void saveFile(const std::string& content) {
        std::filesystem::create_directories(location().parent_path());
        std::ofstream(location()) << content;
    }

    test::TempHome home;
    PrinterSelection selection;
};

TEST_F(SelectionTest, TheChosenQueueIsSwappedToTheFront) {
    saveFile("\"D\"\n");
    selection.load(location());
    selection.script = listing(R"(["E","D","C","b","B","A"])");
    // Sorted, the six names are A, B, C, D, E, b, as capitals come before small letters; D at
    // index 3 then trades places with A at index 0.
    auto names = selection.queues();
    ASSERT_TRUE(names);
    // Byte order, then D exchanges its place with the first name.
    EXPECT_EQ(*names, (Names{"D", "B", "C", "A", "E", "b"}));
    EXPECT_EQ(selection.available(), *names);
    EXPECT_TRUE(selection.permits("D"));
    // Being listed is not enough: only the chosen queue is permitted, and its name must match in
    // case.
    EXPECT_FALSE(selection.permits("A"));
    EXPECT_FALSE(selection.permits("d"));
}

TEST_F(SelectionTest, WithoutAChoiceTheFirstQueueIsUsedButNotSaved) {
    selection.load(location());
    selection.script = listing(R"(["Kiosk RX1","Booth RX1"])");
    EXPECT_FALSE(selection.permits("Booth RX1"));  // nothing listed yet
    ASSERT_TRUE(selection.queues());
    EXPECT_EQ(selection.selected(), "Booth RX1");
    EXPECT_TRUE(selection.permits("Booth RX1"));
    EXPECT_FALSE(std::filesystem::exists(location()));

    // An empty listing is a success and replaces the old one. The choice stays, but permits() also
    // needs the name in the last good listing.
    selection.script = listing("[]");
    auto none = selection.queues();
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    EXPECT_EQ(selection.selected(), "Booth RX1");
    EXPECT_FALSE(selection.permits("Booth RX1"));
}

TEST_F(SelectionTest, AFailedListingKeepsTheLastOne) {
    selection.load(location());
    selection.script = listing(R"(["A"])");
    ASSERT_TRUE(selection.queues());
    // The output is a valid list, but the exit code decides. Had B been taken over, A would no
    // longer be listed and the last check would fail.
    selection.script = PrintScript{"echo '[\"B\"]'; exit 1"};
    auto failed = selection.queues();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, platformTexts.printerListFailed);
    selection.script = listing("not json");
    EXPECT_FALSE(selection.queues());
    EXPECT_TRUE(selection.permits("A"));
}

TEST_F(SelectionTest, SavingWritesTheFileByRename) {
    selection.load(location());
    selection.script = listing(R"(["A<&>","B"])");
    EXPECT_FALSE(selection.save("B"));  // not listed in this run yet
    ASSERT_TRUE(selection.queues());
    EXPECT_FALSE(selection.save(""));
    EXPECT_FALSE(selection.save("C"));
    ASSERT_TRUE(selection.save("A<&>"));
    // The characters <, & and > are written as JSON escapes, and a line feed ends the file; the
    // reload below must turn the escapes back into the name.
    EXPECT_EQ(readFile(location()), "\"A\\u003c\\u0026\\u003e\"\n");
    struct stat info {};
    ASSERT_EQ(::stat(location().parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    for (const auto& entry : std::filesystem::directory_iterator(location().parent_path())) {
        EXPECT_EQ(entry.path().filename(), "printer.json");
    }

    PrinterSelection reloaded;
    reloaded.load(location());
    EXPECT_EQ(reloaded.selected(), "A<&>");
}

TEST_F(SelectionTest, AFailedSaveKeepsTheOldChoiceAndFile) {
    saveFile("\"A\"\n");
    selection.load(location());
    selection.script = listing(R"(["A","B"])");
    ASSERT_TRUE(selection.queues());
    // The file's place is taken by a folder: the rename cannot replace it.
    std::filesystem::remove(location());
    std::filesystem::create_directories(location() / "blocked");
    EXPECT_FALSE(selection.save("B"));
    // The new choice counts in memory only once the file is in place, so a failed rename leaves A
    // chosen.
    EXPECT_EQ(selection.selected(), "A");
    EXPECT_TRUE(selection.permits("A"));

    PrinterSelection nowhere;
    nowhere.load({});
    nowhere.script = listing(R"(["A"])");
    ASSERT_TRUE(nowhere.queues());
    EXPECT_FALSE(nowhere.save("A"));
}

TEST_F(SelectionTest, OnlyAJsonTextIsTakenFromTheFile) {
    struct Case {
        std::string content;
        std::string selected;
    };
    for (const Case& item : {
             Case{"\"Q \\u00e9\"\n", "Q \xc3\xa9"},
             Case{"  \"Q\"  ", "Q"},
             Case{"Q\n", ""},
             Case{"[\"Q\"]\n", ""},
             Case{"\"Q\" \"R\"\n", ""},
             Case{"", ""},
         }) {
        saveFile(item.content);
        PrinterSelection loaded;
        loaded.load(location());
        EXPECT_EQ(loaded.selected(), item.selected) << item.content;
    }
    std::filesystem::remove(location());
    PrinterSelection missing;
    missing.load(location());
    EXPECT_EQ(missing.selected(), "");
}

// Listings, choices and print checks at the same time: every listing shows all queues with
// a chosen one in front, and the end state of memory and file is the same choice.
TEST_F(SelectionTest, ListingsAndChoicesAtTheSameTimeEndInOneChoice) {
    saveFile("\"A\"\n");
    selection.load(location());
    selection.script = listing(R"(["C","B","A"])");
    // Listed before the threads start, since save() refuses names that have not been listed.
    ASSERT_TRUE(selection.queues());
    std::vector<std::jthread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 10; ++i) {
                auto names = selection.queues();
                ASSERT_TRUE(names) << names.error().message;
                ASSERT_EQ(names->size(), 3u);
                // With A chosen the order is A, B, C; with B chosen it is B, A, C. C never leads,
                // as no thread saves it.
                EXPECT_TRUE(names->front() == "A" || names->front() == "B") << names->front();
                EXPECT_EQ(std::set<std::string>(names->begin(), names->end()),
                          (std::set<std::string>{"A", "B", "C"}));
            }
        });
    }
    for (const std::string queue : {"A", "B"}) {
        // The name is captured by copy, because the loop variable may be gone before the thread is
        // done with it.
        threads.emplace_back([&, queue] {
            for (int i = 0; i < 30; ++i) {
                EXPECT_TRUE(selection.save(queue));
                EXPECT_FALSE(selection.permits("C"));
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // If two saves could change memory in one order and the file in the other, the two could end
    // up with different names here.
    std::string chosen = selection.permits("A") ? "A" : "B";
    EXPECT_TRUE(selection.permits(chosen));
    EXPECT_EQ(readFile(location()), "\"" + chosen + "\"\n");
}

TEST(PrintedJobs, AJobIsTakenOnceForADay) {
    test::SettableClock clock;
    PrintedJobs jobs(clock);
    EXPECT_TRUE(jobs.enter("a"));
    EXPECT_FALSE(jobs.enter("a"));
    clock.advance(12h);
    EXPECT_TRUE(jobs.enter("b"));
    // Job a entered at 0 h, so it is refused at 24 h less 1 ns and taken again at 24 h. The
    // refused tries do not restart its day. Job b, entered at 12 h, is free again at 36 h.
    clock.advance(12h - 1ns);
    EXPECT_FALSE(jobs.enter("a"));
    clock.advance(1ns);
    EXPECT_TRUE(jobs.enter("a"));
    EXPECT_FALSE(jobs.enter("b"));
    clock.advance(12h);
    EXPECT_TRUE(jobs.enter("b"));
}

TEST(PrintedJobs, OfSimultaneousEntriesExactlyOneWins) {
    PrintedJobs jobs;
    std::atomic<int> winners{0};
    std::vector<std::jthread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            for (int job = 0; job < 200; ++job) {
                // A win adds 1 and a refusal 0: 8 threads make 1600 tries for 200 names, so 200
                // wins.
                winners += jobs.enter("job-" + std::to_string(job));
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(winners.load(), 200);
}

TEST(TempPhoto, IsAPrivateNewFileThatGoesWithItsObject) {
    test::TempHome home;
    std::filesystem::path path;
    {
        // The inner block ends the life of both photos, so that the checks after it see what their
        // destructors leave.
        auto photo = TempPhoto::create(home.tempDir());
        ASSERT_TRUE(photo) << photo.error().message;
        path = photo->path();
        EXPECT_EQ(path.parent_path(), home.tempDir());
        EXPECT_TRUE(std::regex_match(path.filename().string(), std::regex("y4-[0-9]+\\.jpg")));
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        auto other = TempPhoto::create(home.tempDir());
        ASSERT_TRUE(other);
        EXPECT_NE(other->path(), path);
        ASSERT_TRUE(photo->write("\xff\xd8 picture bytes"));
        EXPECT_EQ(readFile(path), "\xff\xd8 picture bytes");
        EXPECT_FALSE(photo->write("again"));
    }
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(std::filesystem::is_empty(home.tempDir()));
    EXPECT_FALSE(TempPhoto::create(home.tempDir() / "missing"));
}

}  // namespace
}  // namespace y4
