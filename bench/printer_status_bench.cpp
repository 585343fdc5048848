// GET /api/printer-status under 50 concurrent pollers, against one direct run of the status
// script, on a queue of a private CUPS (the printing tests' scheduler and state backend, so it
// runs as root). Each round first times one direct run of the script (the anchor), then lets
// 50 pollers ask the route without pause for a few seconds; rounds are interleaved. Prints the
// script runs per second (the route allows at most one), the medians of both and their ratio.
//
//   build/bench/y4_printer_status_bench [rounds] [seconds per round]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "guard/request_guard.h"
#include "http/router.h"
#include "printing/print_script.h"
#include "printing/printed_jobs.h"
#include "printing/printer_selection.h"
#include "printing/selection_routes.h"
#include "printing/status_reader.h"
#include "printing/status_routes.h"
#include "tests/printing/private_cups.h"
#include "tests/support/http_client.h"
#include "tests/support/temp_home.h"
#include "tests/support/test_server.h"

namespace {

using namespace y4;
using Clock = std::chrono::steady_clock;
using Millis = std::chrono::duration<double, std::milli>;

constexpr int pollers = 50;

// Refuses each operator check, so the routes answer the pollers as requests without operator
// rights.
class NoOperator final : public OperatorCheck {
  public:
    bool allowed(const http::Request&) const override { return false; }
};

// Sorts its own copy, so the caller's order stays. An even count gives the mean of the two middle
// values: 1, 2, 4, 10 gives 3. An empty list gives 0.
double median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    std::size_t middle = values.size() / 2;
    return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The time covers the whole call, from starting the script to having its outcome. A run without a
// status ends the process with 1, because the ratio has no anchor then.
double directRun(const PrintScript& script, const std::string& queue) {
    auto start = Clock::now();
    ShellOutcome outcome = shell(script, "status", queue, "");
    double took = Millis(Clock::now() - start).count();
    if (!outcome.status) {
        std::fprintf(stderr, "the status script failed: %s\n", outcome.output.c_str());
        std::exit(1);
    }
    return took;
}

struct PollRound {
    std::vector<double> answers;
    double runsPerSecond = 0;
    // Runs may start once a second: a round of s seconds has room for at most floor(s) + 1.
    bool withinOnePerSecond = true;
    unsigned failed = 0;
};

PollRound pollRound(std::uint16_t port, StatusReader& reader, std::chrono::seconds length) {
    PollRound round;
    std::mutex mu;
    std::atomic<unsigned> failed{0};
    // The reader's count goes on through all rounds; the difference to this start value gives the
    // runs of this round.
    const unsigned runsBefore = reader.runs();
    const auto start = Clock::now();
    const auto end = start + length;
    {
        // The threads join when this block ends. Below it the answers and the failure count are
        // therefore complete, and no poller still asks while the elapsed time and the runs are
        // read.
        std::vector<std::jthread> threads;
        for (int i = 0; i < pollers; ++i) {
            threads.emplace_back([&] {
                // Kept per thread and merged once at the end, so that the pollers do not wait for
                // each other's lock between requests.
                std::vector<double> mine;
                // Looked at before each request: one sent just before the end still runs to its
                // answer. The rate below therefore uses the measured time, not `length`.
                while (Clock::now() < end) {
                    auto asked = Clock::now();
                    test::ClientResponse answer =
                        test::send(port, {.target = "/api/printer-status"});
                    mine.push_back(Millis(Clock::now() - asked).count());
                    // A wrong answer is counted here, but its time stays in the list and goes into
                    // the medians.
                    if (answer.status != 200 ||
                        answer.body.find("\"state\":\"idle\"") == std::string::npos) {
                        ++failed;
                    }
                }
                std::lock_guard lock(mu);
                round.answers.insert(round.answers.end(), mine.begin(), mine.end());
            });
        }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const unsigned runs = reader.runs() - runsBefore;
    round.runsPerSecond = runs / seconds;
    // The cast drops the fraction: 5.02 seconds allow 5 + 1 = 6 runs, and a seventh breaks the
    // limit.
    round.withinOnePerSecond = runs <= static_cast<unsigned>(seconds) + 1;
    round.failed = failed.load();
    return round;
}

}  // namespace

int main(int argc, char** argv) {
    // Text that is no number reads as 0 and is raised to 1, as are negative values; without
    // arguments there are five rounds of five seconds.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::chrono::seconds length(argc > 2 ? std::max(1, std::atoi(argv[2])) : 5);

    test::TempHome home;
    home.applyToThisProcess();
    test::PrivateCups cups;
    const std::string queue = "Bench-RX1";
    cups.addStateQueue(queue, "DNP RX1");

    PrinterSelection printers;
    PrintedJobs printed;
    StatusReader reader;
    NoOperator nobody;
    http::Router router;
    registerPrinterSelection(router, printers, nobody, "bench-token");
    registerPrinterStatus(router, printers, printed, reader, nobody, "bench-token");
    // Declared after the router and everything its routes refer to, so it is destroyed first,
    // while they still exist.
    test::TestServer server([&router](http::Request& request) { return router.serve(request); });
    if (test::send(server.port(), {.target = "/api/printers"}).status != 200) {
        std::fprintf(stderr, "the queue could not be listed\n");
        return 1;
    }

    // Warm-up: one run of each.
    directRun(printers.script, queue);
    // The result is dropped, so answers of the warm-up count neither for the medians nor for the
    // exit code.
    pollRound(server.port(), reader, std::chrono::seconds(1));

    std::vector<double> direct;
    std::vector<double> routeMedians;
    std::vector<double> answers;
    double mostRunsPerSecond = 0;
    bool withinOnePerSecond = true;
    unsigned failed = 0;
    for (int r = 0; r < rounds; ++r) {
        direct.push_back(directRun(printers.script, queue));
        PollRound round = pollRound(server.port(), reader, length);
        routeMedians.push_back(median(round.answers));
        // All answers are pooled for the final median, so a round with more answers weighs more
        // there than in the list of round medians.
        answers.insert(answers.end(), round.answers.begin(), round.answers.end());
        mostRunsPerSecond = std::max(mostRunsPerSecond, round.runsPerSecond);
        failed += round.failed;
        withinOnePerSecond = withinOnePerSecond && round.withinOnePerSecond;
        std::printf(
            "round %d: direct run %.1f ms; route median %.2f ms over %zu answers, %.2f script "
            "runs/s\n",
            r + 1, direct.back(), routeMedians.back(), round.answers.size(), round.runsPerSecond);
    }
    // Sorted for the percentile below: of 1000 answers it takes index 900. The index stays below
    // the size for every list that is not empty.
    std::sort(answers.begin(), answers.end());
    const double directMedian = median(direct);
    const double routeMedian = median(answers);
    std::printf("\nstatus script, one direct run:     median %.1f ms\n", directMedian);
    std::printf(
        "route under %d pollers:            median %.2f ms, 90th percentile %.1f ms, "
        "%zu answers, %u not idle/200\n",
        pollers, routeMedian, answers.empty() ? 0.0 : answers[answers.size() * 9 / 10],
        answers.size(), failed);
    std::printf("script runs per second (most):     %.2f\n", mostRunsPerSecond);
    // Below 1 the route answers faster than a direct run: 3 ms against 150 ms prints 0.020.
    std::printf("ratio route/direct (medians):      %.3f\n",
                directMedian > 0 ? routeMedian / directMedian : 0.0);
    if (!withinOnePerSecond) {
        std::printf("the script ran more often than once a second\n");
    }
    // Speed does not decide the exit code; a wrong answer or a round with too many script runs
    // does.
    return failed == 0 && withinOnePerSecond ? 0 : 1;
}
