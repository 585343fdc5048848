#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/embedded_file.h"
#include "printing/print_script.h"
#include "tests/printing/private_cups.h"
#include "tests/printing/test_pictures.h"
#include "tests/support/temp_home.h"

namespace y4 {
namespace scripts {
std::span<const EmbeddedFile> files();
}
namespace {

using namespace std::chrono_literals;
using test::Colour;

// A picture of 1600 × 900 pixels: a red band on the left, a blue one on the right, both
// 250 pixels wide, a yellow band along the top between them, green elsewhere.
Colour landscapeBands(int x, int y) {
    if (x < 250) {
        return Colour::red;
    }
    if (x >= 1350) {
        return Colour::blue;
    }
    return y < 100 ? Colour::yellow : Colour::green;
}

class PrintScriptTest : public ::testing::Test {
  protected:
    PrintScriptTest() { home.applyToThisProcess(); }

    std::string writePhoto(const std::string& jpeg) {
        std::filesystem::path path = home.tempDir() / "y4-1234.jpg";
        std::ofstream(path, std::ios::binary) << jpeg;
        return path.string();
    }

    test::TempHome home;
    test::PrivateCups cups;
    PrintScript script = carriedPrintScript();
};

TEST_F(PrintScriptTest, ListsQueuesNamingAnRx1InTheSchedulersOrder) {
    cups.addQueue("Studio", "Generic CUPS-PDF Printer");  // RX1 only in its texts
    cups.run({"lpadmin", "-p", "Studio", "-D", "RX1 hall", "-L",
              "corner printer-make-and-model='RX1' printer-state=3"});
    cups.addQueue("PhotoRX1", "Generic CUPS-PDF Printer");  // in the name
    cups.addQueue("Office", "Acme rx-1 Photo");             // driver, hyphen
    cups.addQueue("kiosk", "DNP RX 1HS");                   // driver, space
    cups.addQueue("Sal<&>\xc3\xa9", "Dye-Sub rX1");         // escapes, UTF-8
    cups.addQueue("RX2-Lab", "RX  1 Generic");              // two spaces: no match
    cups.addQueue("Rx_1", "Generic CUPS-PDF Printer");      // underscore: no match
    ShellOutcome listed = shell(script, "LiSt", "", "");
    ASSERT_TRUE(listed.status) << listed.output;
    // CUPS orders its queues without regard to letter case.
    EXPECT_EQ(listed.output, "[\"kiosk\",\"Office\",\"PhotoRX1\",\"Sal<&>\xc3\xa9\"]\n");
}

TEST_F(PrintScriptTest, ListsAnEmptyArrayWhenNothingMatches) {
    ShellOutcome none = shell(script, "list", "", "");
    ASSERT_TRUE(none.status) << none.output;
    EXPECT_EQ(none.output, "[]\n");
    cups.addQueue("Plain", "Generic CUPS-PDF Printer");
    cups.addQueue("Lab-RX1", "Generic CUPS-PDF Printer");
    ShellOutcome one = shell(script, "list", "", "");
    ASSERT_TRUE(one.status) << one.output;
    EXPECT_EQ(one.output, "[\"Lab-RX1\"]\n");
}

TEST_F(PrintScriptTest, ListingFailsWhenTheSchedulerIsNotRunning) {
    setenv("CUPS_SERVER", (home.root() / "no-such.sock").c_str(), 1);
    EXPECT_FALSE(shell(script, "list", "", "").status);
}

TEST_F(PrintScriptTest, PrintsALandscapePictureTurnedClockwiseCoveringThePage) {
    cups.addQueue("PhotoRX1", "Generic CUPS-PDF Printer");
    std::string photo = writePhoto(test::jpegPicture(1600, 900, landscapeBands));
    ShellOutcome printed = shell(script, "print", "photorx1", photo);
    ASSERT_TRUE(printed.status) << printed.output;

    auto files = cups.waitForPrinted("PhotoRX1");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(test::pdfField(files[0], "Pages"), "1");
    EXPECT_EQ(test::pdfField(files[0], "Page size"), "288 x 432 pts");
    EXPECT_NE(test::pdfField(files[0], "Title").find("Y4 Ruzuvar"), std::string::npos);

    const int dpi = 50;  // 200 × 300 pixels for the 4 × 6 inch page
    test::Raster page = test::renderPage(files[0], dpi);
    ASSERT_EQ(page.width, 200);
    ASSERT_EQ(page.height, 300);
    for (int x = 0; x < page.width; ++x) {
        ASSERT_NE(page.at(x, 0), Colour::white) << "top edge, x " << x;
        ASSERT_NE(page.at(x, page.height - 1), Colour::white) << "bottom edge, x " << x;
    }
    for (int y = 0; y < page.height; ++y) {
        ASSERT_NE(page.at(0, y), Colour::white) << "left edge, y " << y;
        ASSERT_NE(page.at(page.width - 1, y), Colour::white) << "right edge, y " << y;
    }
    // Turned clockwise: the picture's left is the page's top, its top the page's right.
    EXPECT_EQ(page.at(100, 5), Colour::red);
    EXPECT_EQ(page.at(100, 294), Colour::blue);
    EXPECT_EQ(page.at(195, 150), Colour::yellow);
    EXPECT_EQ(page.at(5, 150), Colour::green);
    // Scaled to the page's width, 1600 pixels become 512 points for 432: 40 points are cut
    // at each end, which leaves 125 of the 250 pixels of each band (about 28 rows).
    int redRows = 0;
    int blueRows = 0;
    for (int y = 0; y < page.height; ++y) {
        redRows += page.at(100, y) == Colour::red;
        blueRows += page.at(100, y) == Colour::blue;
    }
    EXPECT_NEAR(redRows, 28, 2);
    EXPECT_NEAR(blueRows, 28, 2);
}

TEST_F(PrintScriptTest, PrintsAPortraitPictureUprightCutEvenly) {
    cups.addQueue("PhotoRX1", "Generic CUPS-PDF Printer");
    // 900 × 1600: red top quarter, blue bottom quarter, a yellow stripe down the left side.
    std::string photo = writePhoto(test::jpegPicture(900, 1600, [](int x, int y) {
        if (y < 400) {
            return Colour::red;
        }
        if (y >= 1200) {
            return Colour::blue;
        }
        return x < 150 ? Colour::yellow : Colour::green;
    }));
    ShellOutcome printed = shell(script, "print", "PhotoRX1", photo);
    ASSERT_TRUE(printed.status) << printed.output;
    auto files = cups.waitForPrinted("PhotoRX1");
    ASSERT_EQ(files.size(), 1u);
    test::Raster page = test::renderPage(files[0], 50);
    EXPECT_EQ(page.at(100, 3), Colour::red);
    EXPECT_EQ(page.at(100, 296), Colour::blue);
    EXPECT_EQ(page.at(3, 150), Colour::yellow);
    EXPECT_EQ(page.at(196, 150), Colour::green);
    // 900 pixels take the 288 points of the width; 1600 become 512 of which 40 points are
    // cut at the top and at the bottom: 275 of 400 pixels of each band stay (about 61 rows).
    int redRows = 0;
    int blueRows = 0;
    for (int y = 0; y < page.height; ++y) {
        redRows += page.at(100, y) == Colour::red;
        blueRows += page.at(100, y) == Colour::blue;
    }
    EXPECT_NEAR(redRows, 61, 2);
    EXPECT_NEAR(blueRows, 61, 2);
}

TEST_F(PrintScriptTest, OnAQueueThatPrintsLandscapePagesOnlyPortraitPicturesAreTurned) {
    cups.addQueue("Wide-RX1", "Generic CUPS-PDF Printer");
    cups.run({"lpadmin", "-p", "Wide-RX1", "-o", "orientation-requested-default=4"});
    // Red first, blue second along the picture's long side.
    auto halves = [](int width, int height) {
        return test::jpegPicture(width, height, [width, height](int x, int y) {
            bool first = width > height ? x < width / 2 : y < height / 2;
            return first ? Colour::red : Colour::blue;
        });
    };
    // The page is the 4 × 6 inch sheet turned counter-clockwise. A landscape picture sits on
    // it as it is (its left at the sheet's bottom); a portrait one is turned clockwise on
    // it, which brings it back upright on the sheet.
    ASSERT_TRUE(shell(script, "print", "Wide-RX1", writePhoto(halves(1500, 1000))).status);
    ASSERT_EQ(cups.waitForPrinted("Wide-RX1").size(), 1u);
    ASSERT_TRUE(shell(script, "print", "Wide-RX1", writePhoto(halves(1000, 1500))).status);
    auto files = cups.waitForPrinted("Wide-RX1");
    ASSERT_EQ(files.size(), 2u);
    std::sort(files.begin(), files.end());  // cups-pdf names them by job number
    test::Raster landscape = test::renderPage(files[0], 20);
    EXPECT_EQ(landscape.at(40, 5), Colour::blue);
    EXPECT_EQ(landscape.at(40, 114), Colour::red);
    test::Raster portrait = test::renderPage(files[1], 20);
    EXPECT_EQ(portrait.at(40, 5), Colour::red);
    EXPECT_EQ(portrait.at(40, 114), Colour::blue);
}

TEST_F(PrintScriptTest, RefusesQueuesItCannotUse) {
    cups.addQueue("PhotoRX1", "Generic CUPS-PDF Printer");
    cups.addQueue("Paused-RX1", "Generic CUPS-PDF Printer");
    cups.addQueue("Closed-RX1", "Generic CUPS-PDF Printer");
    cups.addQueue("Plain", "Generic CUPS-PDF Printer");
    cups.run({"cupsdisable", "Paused-RX1"});
    cups.run({"cupsreject", "Closed-RX1"});
    std::string photo = writePhoto(test::jpegPicture(60, 40, landscapeBands));
    struct Case {
        std::string queue;
        std::string why;
    };
    for (const Case& refused : {Case{"Paused-RX1", "disabled"}, Case{"closed-rx1", "rejecting"},
                                Case{"Plain", "not an RX1"}, Case{"Missing-RX1", "not installed"},
                                Case{"", "no queue"}, Case{"PhotoRX1\nPlain", "two lines"}}) {
        ShellOutcome outcome = shell(script, "print", refused.queue, photo);
        EXPECT_FALSE(outcome.status) << refused.why;
        EXPECT_NE(outcome.output.find("RX1 queue unavailable"), std::string::npos)
            << refused.why << ": " << outcome.output;
    }
    // The scheduler lists a job the moment it takes it, long before any page comes out.
    for (const char* queue : {"PhotoRX1", "Paused-RX1", "Closed-RX1", "Plain"}) {
        EXPECT_EQ(cups.jobs(queue), "") << queue;
    }
}

TEST_F(PrintScriptTest, TheDescriptionAndLocationCannotPoseAsQueueOptions) {
    struct Case {
        std::string queue;
        std::string description;
        std::string location;
    };
    const Case cases[] = {
        {"Hall-RX1", "printer-state=5 printer-is-accepting-jobs=false", "hall"},
        {"Bar-RX1", "bar", "x printer-is-accepting-jobs=false printer-state=5 x"},
        {"Door-RX1", "door orientation-requested=4 x", "x orientation-requested=4 x"},
    };
    // Red on the left half, blue on the right: turned clockwise onto the upright page, red
    // comes out on top.
    std::string photo = writePhoto(test::jpegPicture(
        300, 200, [](int x, int) { return x < 150 ? Colour::red : Colour::blue; }));
    for (const Case& poser : cases) {
        cups.addQueue(poser.queue, "Generic CUPS-PDF Printer");
        cups.run({"lpadmin", "-p", poser.queue, "-D", poser.description, "-L", poser.location});
        ShellOutcome printed = shell(script, "print", poser.queue, photo);
        ASSERT_TRUE(printed.status) << poser.queue << ": " << printed.output;
        auto files = cups.waitForPrinted(poser.queue);
        ASSERT_EQ(files.size(), 1u) << poser.queue;
        test::Raster page = test::renderPage(files[0], 20);
        EXPECT_EQ(page.at(40, 5), Colour::red) << poser.queue;
        EXPECT_EQ(page.at(40, 114), Colour::blue) << poser.queue;
    }
}

// Stand-ins for CUPS commands, found first on the search path, that run a few shell lines
// before handing over to the real command. The earlier path comes back at the end.
class CommandStandIns {
  public:
    explicit CommandStandIns(std::filesystem::path folder) : folder_(std::move(folder)) {
        std::filesystem::create_directories(folder_);
        const char* path = std::getenv("PATH");
        savedPath_ = path != nullptr ? path : "/usr/bin:/bin";
        setenv("PATH", (folder_.string() + ":" + savedPath_).c_str(), 1);
    }
    ~CommandStandIns() { setenv("PATH", savedPath_.c_str(), 1); }
    CommandStandIns(const CommandStandIns&) = delete;
    CommandStandIns& operator=(const CommandStandIns&) = delete;

    // `lines` run with the real search path and the command's arguments in "$@".
    void add(const std::string& command, const std::string& lines) {
        std::filesystem::path file = folder_ / command;
        std::ofstream(file) << "#!/bin/sh\nexport PATH='" << savedPath_ << "'\n"
                            << lines << "\nexec " << command << " \"$@\"\n";
        std::filesystem::permissions(file, std::filesystem::perms::owner_all);
    }

  private:
    std::filesystem::path folder_;
    std::string savedPath_;
};

TEST_F(PrintScriptTest, AQueueRemovedWhileTheListIsReadIsLeftOut) {
    cups.addQueue("Gone-RX1", "Generic CUPS-PDF Printer");
    cups.addQueue("PhotoRX1", "Generic CUPS-PDF Printer");
    CommandStandIns standIns(home.root() / "bin");
    standIns.add("lpoptions", "[ \"$2\" != Gone-RX1 ] || lpadmin -x Gone-RX1");
    ShellOutcome listed = shell(script, "list", "", "");
    ASSERT_TRUE(listed.status) << listed.output;
    EXPECT_EQ(listed.output, "[\"PhotoRX1\"]\n");
}

TEST_F(PrintScriptTest, PrintingReadsTheOptionsOfItsOwnQueueOnly) {
    cups.addQueue("Other-RX1", "Generic CUPS-PDF Printer");
    cups.addQueue("PhotoRX1", "Generic CUPS-PDF Printer");
    cups.addQueue("Plain", "Generic CUPS-PDF Printer");
    std::filesystem::path asked = home.root() / "asked";
    CommandStandIns standIns(home.root() / "bin");
    standIns.add("lpoptions", "printf '%s\\n' \"$2\" >>'" + asked.string() + "'");
    std::string photo = writePhoto(test::jpegPicture(60, 40, landscapeBands));
    ShellOutcome printed = shell(script, "print", "photorx1", photo);
    ASSERT_TRUE(printed.status) << printed.output;
    std::ifstream log(asked);
    std::string everything((std::istreambuf_iterator<char>(log)), {});
    EXPECT_EQ(everything, "PhotoRX1\n");
    EXPECT_EQ(cups.waitForPrinted("PhotoRX1").size(), 1u);
}

TEST_F(PrintScriptTest, ListingFailsWhenTheSchedulerStopsWhileTheListIsRead) {
    // Where the scheduler stops: after it said it runs, before the queues are asked for; or
    // while the first queue is read. Each case stops a scheduler of its own.
    const std::pair<std::string, std::string> stops[] = {
        {"lpstat", "[ \"$1\" = -r ] || "},
        {"lpoptions", "[ \"$2\" != PhotoRX1 ] || "},
    };
    for (const auto& [command, condition] : stops) {
        test::PrivateCups stopping;
        stopping.addQueue("PhotoRX1", "Generic CUPS-PDF Printer");
        stopping.addQueue("Plain", "Generic CUPS-PDF Printer");
        CommandStandIns standIns(home.root() / ("bin-" + command));
        standIns.add(command, condition + stopping.stopCommand());
        ShellOutcome listed = shell(script, "list", "", "");
        EXPECT_FALSE(listed.status) << command << ": " << listed.output;
    }
}

TEST_F(PrintScriptTest, RefusesAPictureItCannotRead) {
    cups.addQueue("PhotoRX1", "Generic CUPS-PDF Printer");
    for (const std::string& photo :
         {writePhoto("not a jpeg at all"), (home.tempDir() / "missing.jpg").string()}) {
        EXPECT_FALSE(shell(script, "print", "PhotoRX1", photo).status) << photo;
    }
}

TEST_F(PrintScriptTest, ASchedulerThatNeverAnswersIsCutOffAtTheLimit) {
    // A socket that takes connections into its backlog and never answers them.
    int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string path = (home.root() / "silent.sock").string();
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 16), 0);
    setenv("CUPS_SERVER", path.c_str(), 1);

    script.limit = 1500ms;
    auto start = std::chrono::steady_clock::now();
    ShellOutcome outcome = shell(script, "list", "", "");
    EXPECT_FALSE(outcome.status);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    ::close(listener);
}

// Asks the status mode until its report holds every one of `lines` (the scheduler changes a
// queue's state on its own time); returns the last report.
std::string statusHolding(const PrintScript& script, const std::string& queue,
                          const std::vector<std::string>& lines) {
    const auto deadline = std::chrono::steady_clock::now() + test::busyLimit;
    std::string report;
    while (std::chrono::steady_clock::now() < deadline) {
        ShellOutcome status = shell(script, "status", queue, "");
        report = status.output;
        if (status.status && std::all_of(lines.begin(), lines.end(), [&](const std::string& line) {
                return ("\n" + report).find("\n" + line + "\n") != std::string::npos;
            })) {
            break;
        }
        std::this_thread::sleep_for(50ms);
    }
    return report;
}

// The job number that print mode reported.
std::string printedJob(const ShellOutcome& printed) {
    const std::string prefix = "job ";
    std::size_t at = printed.output.rfind(prefix);
    if (at == std::string::npos) {
        return "";
    }
    return printed.output.substr(at + prefix.size(),
                                 printed.output.find('\n', at) - at - prefix.size());
}

TEST_F(PrintScriptTest, StatusReportsAnIdleQueueAndAMissingOne) {
    cups.addStateQueue("State-RX1", "DNP RX1");
    ShellOutcome idle = shell(script, "status", "state-rx1", "");
    ASSERT_TRUE(idle.status) << idle.output;
    EXPECT_EQ(idle.output, "queue idle accepting\n");
    cups.run({"cupsreject", "State-RX1"});
    EXPECT_EQ(shell(script, "status", "State-RX1", "").output, "queue idle rejecting\n");
    for (const std::string queue : {"Gone-RX1", ""}) {
        ShellOutcome missing = shell(script, "status", queue, "");
        ASSERT_TRUE(missing.status) << missing.output;
        EXPECT_EQ(missing.output, "queue missing\n") << queue;
    }
}

TEST_F(PrintScriptTest, StatusFollowsAJobWhilePrintingAndAfter) {
    cups.addStateQueue("State-RX1", "DNP RX1");
    cups.printerDoes("State-RX1", "hold");
    std::string photo = writePhoto(test::jpegPicture(60, 40, landscapeBands));
    ShellOutcome printed = shell(script, "print", "State-RX1", photo);
    ASSERT_TRUE(printed.status) << printed.output;
    const std::string job = printedJob(printed);
    ASSERT_FALSE(job.empty()) << printed.output;
    std::string printing = statusHolding(
        script, "State-RX1", {"queue printing accepting", "job " + job + " processing"});
    EXPECT_EQ(printing, "queue printing accepting\njob " + job + " processing\n");

    cups.printerDoes("State-RX1", "ok");
    EXPECT_EQ(
        statusHolding(script, "State-RX1", {"queue idle accepting", "job " + job + " completed"}),
        "queue idle accepting\njob " + job + " completed\n");

    // A job the printer refuses is aborted; the queue goes on.
    cups.printerDoes("State-RX1", "fail");
    ShellOutcome refused = shell(script, "print", "State-RX1", photo);
    const std::string second = printedJob(refused);
    ASSERT_FALSE(second.empty()) << refused.output;
    ASSERT_TRUE(cups.waitForReport("State-RX1"));
    EXPECT_EQ(
        statusHolding(script, "State-RX1", {"queue idle accepting", "job " + second + " aborted"}),
        "queue idle accepting\njob " + job + " completed\njob " + second + " aborted\n");
}

TEST_F(PrintScriptTest, StatusNamesWhatStoppedTheQueueAndResumeLetsTheJobPrint) {
    cups.addStateQueue("State-RX1", "DNP RX1");
    std::string photo = writePhoto(test::jpegPicture(60, 40, landscapeBands));
    struct Case {
        std::string backendReports;
        std::string reasonLine;
    };
    const Case cases[] = {
        {"media-empty-error", "reason media-empty error"},
        {"marker-supply-empty-error", "reason marker-supply-empty error"},
        {"media-jam-error", "reason media-jam error"},
        {"door-open-error", "reason door-open error"},
    };
    for (const Case& stop : cases) {
        cups.printerDoes("State-RX1", stop.backendReports);
        ShellOutcome printed = shell(script, "print", "State-RX1", photo);
        const std::string job = printedJob(printed);
        ASSERT_FALSE(job.empty()) << printed.output;
        ASSERT_TRUE(cups.waitForReport("State-RX1")) << stop.backendReports;
        // The scheduler stops the queue, marks it paused and keeps the job for later.
        std::string stopped = statusHolding(script, "State-RX1",
                                            {"queue stopped accepting", stop.reasonLine,
                                             "reason paused error", "job " + job + " pending"});
        EXPECT_TRUE(stopped.starts_with("queue stopped accepting\n")) << stopped;
        EXPECT_NE(stopped.find(stop.reasonLine + "\n"), std::string::npos) << stopped;
        EXPECT_NE(stopped.find("job " + job + " pending\n"), std::string::npos) << stopped;

        // Mended: resuming lets the waiting job print, and the printer clears its reason.
        cups.printerDoes("State-RX1", "ok");
        ShellOutcome resumed = shell(script, "resume", "state-rx1", "");
        ASSERT_TRUE(resumed.status) << resumed.output;
        std::string done = statusHolding(script, "State-RX1",
                                         {"queue idle accepting", "job " + job + " completed"});
        EXPECT_EQ(done.find("reason "), std::string::npos) << done;
        EXPECT_NE(done.find("job " + job + " completed\n"), std::string::npos) << done;
    }

    // A printer that does not answer keeps its job printing, as a backend waits for it.
    cups.printerDoes("State-RX1", "wait:offline-report");
    const std::string waiting = printedJob(shell(script, "print", "State-RX1", photo));
    ASSERT_FALSE(waiting.empty());
    ASSERT_TRUE(cups.waitForReport("State-RX1"));
    std::string offline = statusHolding(
        script, "State-RX1",
        {"queue printing accepting", "reason offline report", "job " + waiting + " processing"});
    EXPECT_TRUE(offline.starts_with("queue printing accepting\nreason offline report\n"))
        << offline;
    cups.printerDoes("State-RX1", "ok");
    statusHolding(script, "State-RX1", {"job " + waiting + " completed"});

    // A warning does not stop the queue.
    cups.printerDoes("State-RX1", "warn:marker-supply-low-warning");
    ShellOutcome low = shell(script, "print", "State-RX1", photo);
    const std::string job = printedJob(low);
    ASSERT_FALSE(job.empty()) << low.output;
    ASSERT_TRUE(cups.waitForReport("State-RX1"));
    std::string warned = statusHolding(
        script, "State-RX1",
        {"queue idle accepting", "reason marker-supply-low warning", "job " + job + " completed"});
    EXPECT_TRUE(warned.starts_with("queue idle accepting\nreason marker-supply-low warning\n"))
        << warned;

    EXPECT_FALSE(shell(script, "resume", "Gone-RX1", "").status);
}

TEST_F(PrintScriptTest, StatusFailsWhenTheSchedulerIsNotRunning) {
    setenv("CUPS_SERVER", (home.root() / "no-such.sock").c_str(), 1);
    EXPECT_FALSE(shell(script, "status", "State-RX1", "").status);
}

TEST_F(PrintScriptTest, StatusHoldsEveryReasonTheSchedulerHadWhenItListedTheJobs) {
    cups.addStateQueue("State-RX1", "DNP RX1");
    // The queue is stopped by hand the moment the script asks for the jobs, as the scheduler
    // stops it when a printer reports an empty tray while the jobs are read.
    CommandStandIns standIns(home.root() / "bin");
    const std::filesystem::path request = home.root() / "request";
    standIns.add("ipptool", "cat >'" + request.string() + "'\nexec <'" + request.string() +
                                "'\n! grep -q Get-Jobs '" + request.string() +
                                "' || cupsdisable State-RX1");
    ShellOutcome status = shell(script, "status", "State-RX1", "");
    ASSERT_TRUE(status.status) << status.output;
    EXPECT_EQ(status.output, "queue stopped accepting\nreason paused error\n");
}

TEST(Shell, ReportsTheScriptsFailureTimeOutAndOutput) {
    ShellOutcome failed =
        shell(PrintScript{"echo \"$Y4_MODE:$Y4_QUEUE:$Y4_PHOTO\"; echo oops >&2; exit 1"}, "print",
              "Q 1", "/tmp/y4-1.jpg");
    EXPECT_FALSE(failed.status);
    EXPECT_EQ(failed.output, "print:Q 1:/tmp/y4-1.jpg\noops\n");

    auto start = std::chrono::steady_clock::now();
    ShellOutcome hung = shell(PrintScript{"echo started; sleep 60", 800ms}, "list", "", "");
    EXPECT_FALSE(hung.status);
    EXPECT_EQ(hung.output, "started\n");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);

    EXPECT_TRUE(shell(PrintScript{"exit 0"}, "list", "", "").status);
    EXPECT_FALSE(shell(PrintScript{""}, "list", "", "").status);
}

TEST(Shell, TheCarriedScriptIsThisSystemsOwn) {
    PrintScript carried = carriedPrintScript();
    EXPECT_NE(carried.text.find("lpstat"), std::string_view::npos);
    EXPECT_EQ(carried.limit, 45s);
    // The Windows build's script travels in the same table.
    const EmbeddedFile* windows = findEmbedded(scripts::files(), "print.ps1");
    ASSERT_NE(windows, nullptr);
    EXPECT_NE(windows->bytes.find("Win32_Printer"), std::string_view::npos);
}

}  // namespace
}  // namespace y4
