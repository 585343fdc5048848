/*
 * Translates the print script's line-based output into a queue status, and that status into one
 * Swedish text with a flag for whether someone must act. `parseQueueStatus` is strict and fails on
 * a line it does not know, while `spooledJobId` searches print output and skips what does not
 * match. `meaningOf` then picks a single text by testing the conditions in a fixed order, so the
 * order of the table and of the tests decides what a person sees.
 */
#include "printing/printer_status.h"

#include <algorithm>
#include <array>
#include <sstream>

namespace y4 {

namespace {

constexpr std::string_view unexpectedStatus = "unexpected status line";

bool oneOf(std::string_view word, std::initializer_list<std::string_view> words) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

// Splits at runs of white space, which also removes the \r that `getline` leaves on lines ending
// in \r\n.
std::vector<std::string> wordsOf(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    return words;
}

// The texts for the reasons that stop the printer, the gravest first.
struct ReasonText {
    std::initializer_list<std::string_view> keywords;
    std::string_view text;
};

constexpr std::string_view paperJam = "Papperet har fastnat.";
constexpr std::string_view paperOut = "Papperet är slut. Fyll på papper.";
constexpr std::string_view ribbonOut = "Färgbandet är slut. Byt färgband.";
constexpr std::string_view doorOpen = "Luckan är öppen.";
constexpr std::string_view noAnswer = "Skrivaren svarar inte. Kontrollera kabel och ström.";
constexpr std::string_view ribbonLow = "Färgbandet tar snart slut.";
constexpr std::string_view paused = "Utskriftskön är pausad.";
constexpr std::string_view rejecting = "Utskriftskön tar inte emot utskrifter.";
constexpr std::string_view printing = "Skriver ut …";
constexpr std::string_view ready = "Skrivaren är redo.";
constexpr std::string_view missing = "Utskriftskön finns inte längre. Välj en ny utskriftskö.";

// The first matching row wins: with both "media-empty" and "media-jam" reported, the jam is shown.
const std::array<ReasonText, 5> stoppingReasons{{
    {{"media-jam"}, paperJam},
    {{"media-empty", "media-needed"}, paperOut},
    {{"marker-supply-empty"}, ribbonOut},
    {{"door-open", "cover-open"}, doorOpen},
    {{"offline", "connecting-to-device", "shutdown", "timed-out"}, noAnswer},
}};

// Severity plays no part here: a listed keyword counts even when it is only a warning or a report.
bool hasReason(const QueueStatus& status, std::initializer_list<std::string_view> keywords) {
    return std::any_of(status.reasons.begin(), status.reasons.end(),
                       [&](const StateReason& reason) { return oneOf(reason.keyword, keywords); });
}

// Names the keywords `meaningOf` handles by itself, or ignores as "none". A keyword given its own
// test there must be added here too, or `otherProblem` may show it raw first.
bool knownReason(std::string_view keyword) {
    if (oneOf(keyword, {"paused", "marker-supply-low", "none"})) {
        return true;
    }
    return std::any_of(stoppingReasons.begin(), stoppingReasons.end(),
                       [&](const ReasonText& known) { return oneOf(keyword, known.keywords); });
}

// A reason without a text of its own that a person should still read: an error or warning
// the spooler passes on from the printer. The scheduler's own bookkeeping ("cups-...") and
// reports are left out.
const StateReason* otherProblem(const QueueStatus& status) {
    // The first match in the script's order is taken. The pointer leads into `status.reasons` and
    // is valid only while that vector is unchanged.
    for (const StateReason& reason : status.reasons) {
        if (!knownReason(reason.keyword) && reason.severity != "report" &&
            !reason.keyword.starts_with("cups-")) {
            return &reason;
        }
    }
    return nullptr;
}

}  // namespace

Result<QueueStatus> parseQueueStatus(std::string_view output) {
    QueueStatus status;
    // Enforces the order of lines: exactly one queue line, ahead of all reasons and jobs. A second
    // queue line, or a reason before the first, falls through to the failure at the end of the
    // chain.
    bool sawQueue = false;
    std::istringstream in{std::string(output)};
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> words = wordsOf(line);
        if (words.empty()) {
            continue;
        }
        // After "queue missing", a reason or job line fails the reading, since those need an
        // existing queue.
        if (words[0] == "queue" && words.size() == 2 && words[1] == "missing" && !sawQueue) {
            status.exists = false;
            sawQueue = true;
        } else if (words[0] == "queue" && words.size() == 3 && !sawQueue &&
                   oneOf(words[1], {"idle", "printing", "stopped"}) &&
                   oneOf(words[2], {"accepting", "rejecting"})) {
            status.state = words[1];
            status.accepting = words[2] == "accepting";
            sawQueue = true;
        } else if (words[0] == "reason" && words.size() == 3 && sawQueue && status.exists &&
                   oneOf(words[2], {"error", "warning", "report"})) {
            status.reasons.push_back({words[1], words[2]});
        } else if (words[0] == "job" && words.size() == 3 && sawQueue && status.exists &&
                   words[1].find_first_not_of("0123456789") == std::string::npos &&
                   oneOf(words[2], {"pending", "held", "processing", "stopped", "canceled",
                                    "aborted", "completed"})) {
            status.jobs.push_back({words[1], words[2]});
        } else {
            return fail(std::string(unexpectedStatus));
        }
    }
    // Empty output fails too; otherwise the defaults of QueueStatus would pass for an existing,
    // accepting queue.
    if (!sawQueue) {
        return fail(std::string(unexpectedStatus));
    }
    return status;
}

StatusMeaning meaningOf(const QueueStatus& status) {
    if (!status.exists) {
        return {std::string(missing), true};
    }
    for (const ReasonText& known : stoppingReasons) {
        if (hasReason(status, known.keywords)) {
            return {std::string(known.text), true};
        }
    }
    // The keyword itself becomes the text. It calls for attention only as an error; a warning is
    // shown without the flag.
    if (const StateReason* other = otherProblem(status)) {
        return {other->keyword, other->severity == "error"};
    }
    // A queue can be seen as paused in two ways, by its state or by a reason, and both give the
    // same text.
    if (status.state == "stopped" || hasReason(status, {"paused"})) {
        return {std::string(paused), true};
    }
    if (!status.accepting) {
        return {std::string(rejecting), true};
    }
    // Tested before "printing", so a printing queue with "marker-supply-low" shows the ribbon
    // text, still without asking for attention.
    if (hasReason(status, {"marker-supply-low"})) {
        return {std::string(ribbonLow), false};
    }
    if (status.state == "printing") {
        return {std::string(printing), false};
    }
    return {std::string(ready), false};
}

bool jobFinished(std::string_view state) {
    return oneOf(state, {"canceled", "aborted", "completed"});
}

// "completed" is finished but not failed; "held" and "stopped" are neither, as the job may still
// go on.
bool jobFailed(std::string_view state) {
    return oneOf(state, {"canceled", "aborted"});
}

std::optional<std::string> spooledJobId(std::string_view printOutput) {
    std::istringstream in{std::string(printOutput)};
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> words = wordsOf(line);
        // "job 17" gives "17", while "job 17 pending" has three words and is passed over. The
        // number stays text, so its length cannot overflow anything.
        if (words.size() == 2 && words[0] == "job" && !words[1].empty() &&
            words[1].find_first_not_of("0123456789") == std::string::npos) {
            return words[1];
        }
    }
    return std::nullopt;
}

}  // namespace y4
