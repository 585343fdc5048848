/*
 * Reports the chosen printer's state to the page and lets the operator start a stopped printer
 * again. A status request takes the choice, gets a reading through the shared reader, and combines
 * it with the booth's own record of spooled jobs into one JSON object. Reporting also changes that
 * record: a job the spooler gave up is released there so that it can be posted again. The
 * selection, record and reader are captured by reference and must outlive the router's handlers.
 */
#include "printing/status_routes.h"

#include <algorithm>
#include <boost/json.hpp>

#include "http/answers.h"

namespace y4 {

namespace {

constexpr std::string_view resumeForbidden =
    "Skrivaren får inte startas av fotobåsets användare. Lägg till användaren i gruppen lpadmin.";
constexpr std::string_view resumeFailed = "Kunde inte starta skrivaren igen.";

http::Response answer(const boost::json::object& object) {
    return http::jsonAnswer(boost::json::serialize(object));
}

// An answer without a readable state: "unknown" with the text for a person.
http::Response unknownState(const std::string& queue, std::string_view text) {
    // The members are the same as in a full answer, so the page can read both alike.
    return answer({{"queue", queue},
                   {"state", "unknown"},
                   {"accepting", false},
                   {"reasons", boost::json::array()},
                   {"text", text},
                   {"attention", false},
                   {"jobs", boost::json::array()}});
}

// The booth's jobs on the queue that the spooler still lists, by the page's identifiers. A job
// waits while it is not finished and the queue cannot print it. Jobs the spooler gave up may
// be sent again.
boost::json::array jobStates(const std::string& queue, const QueueStatus& status, bool blocked,
                             PrintedJobs& printed) {
    boost::json::array jobs;
    // spooledOn returns a copy, so releasing a job inside the loop does not disturb the iteration.
    for (const SpooledJob& mine : printed.spooledOn(queue)) {
        auto listed =
            std::find_if(status.jobs.begin(), status.jobs.end(),
                         [&](const SpoolerJobState& job) { return job.id == mine.spoolerId; });
        // A job the spooler no longer lists is left out, since its outcome cannot be told from
        // this reading.
        if (listed == status.jobs.end()) {
            continue;
        }
        // Without this release a new attempt with the same identifier would be refused for the
        // rest of its 24 hours.
        if (jobFailed(listed->state)) {
            printed.release(mine.job);
        }
        // On a blocked queue even a "pending" job counts as waiting; on a working queue "pending"
        // does not, while "held" and "stopped" do, because those jobs will not move on by
        // themselves.
        const bool waiting = !jobFinished(listed->state) &&
                             (blocked || listed->state == "stopped" || listed->state == "held");
        jobs.push_back(
            boost::json::object{{"job", mine.job}, {"state", listed->state}, {"waiting", waiting}});
    }
    return jobs;
}

}  // namespace

http::Response printerStatus(http::Request& request, PrinterSelection& printers,
                             PrintedJobs& printed, StatusReader& reader) {
    if (request.method() != "GET") {
        http::Response refused = http::textError(405, "GET krävs.");
        refused.headers.set("Allow", "GET");
        return refused;
    }
    // The name is copied once and used throughout. If the choice changes before the next check,
    // permits says no and the page is told to choose, so no other queue is reported under this
    // name.
    const std::string queue = printers.selected();
    if (queue.empty() || !printers.permits(queue)) {
        return unknownState("", choosePrinterFirst);
    }
    auto status = reader.read(printers.script, queue);
    // A failed reading ends here before any job is looked at, so nothing is released on a guess.
    if (!status) {
        return unknownState(queue, statusUnknown);
    }
    const StatusMeaning meaning = meaningOf(*status);
    boost::json::array reasons;
    for (const StateReason& reason : status->reasons) {
        reasons.emplace_back(reason.keyword);
    }
    // A stopped queue blocks its jobs even when its meaning does not call for a person.
    const bool blocked = meaning.attention || status->state == "stopped";
    // A queue the spooler does not have is reported as "missing" and not accepting; exists must be
    // tested for both, because accepting is true by default in a status that was never filled in.
    return answer({{"queue", queue},
                   {"state", status->exists ? status->state : "missing"},
                   {"accepting", status->exists && status->accepting},
                   {"reasons", std::move(reasons)},
                   {"text", meaning.text},
                   {"attention", meaning.attention},
                   {"jobs", jobStates(queue, *status, blocked, printed)}});
}

http::Response resumePrinter(http::Request&, PrinterSelection& printers) {
    const std::string queue = printers.selected();
    if (queue.empty() || !printers.permits(queue)) {
        return http::textError(400, choosePrinterFirst);
    }
    // This runs the script directly and not through the reader, so a status reading less than a
    // second old may still show the printer as stopped afterwards.
    ShellOutcome resumed = shell(printers.script, "resume", queue, "");
    if (!resumed.status) {
        // The exit status only says that resuming failed; the script's output tells a lack of
        // rights, which the operator can remedy, from other failures.
        const bool forbidden = resumed.output.find("Resume forbidden") != std::string::npos;
        return http::textError(502, forbidden ? resumeForbidden : resumeFailed);
    }
    return http::noContent();
}

void registerPrinterStatus(http::Router& router, PrinterSelection& printers, PrintedJobs& printed,
                           StatusReader& reader, const OperatorCheck& admin,
                           std::string boothToken) {
    // The status route is registered without the operator check, so guests' pages can follow their
    // jobs too.
    router.handle("/api/printer-status", [&printers, &printed, &reader](http::Request& request) {
        return printerStatus(request, printers, printed, reader);
    });
    // Starting the printer acts on the spooler, so this route needs the operator as well as a
    // valid page command.
    router.handle(
        "/api/printer-resume",
        operatorOnly(admin, pageCommand(std::move(boothToken), [&printers](http::Request& request) {
                         return resumePrinter(request, printers);
                     })));
}

}  // namespace y4
