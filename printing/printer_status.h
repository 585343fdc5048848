#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace y4 {

// One state reason of a queue as the spooler names it ("media-empty") and how grave it is
// ("error", "warning" or "report").
struct StateReason {
    std::string keyword;
    std::string severity;
    bool operator==(const StateReason&) const = default;
};

// One job on the queue, by the spooler's number: "pending", "held", "processing", "stopped",
// "canceled", "aborted" or "completed".
struct SpoolerJobState {
    std::string id;
    std::string state;
    bool operator==(const SpoolerJobState&) const = default;
};

// What the status mode of the print script reports about one queue.
struct QueueStatus {
    // False when the spooler has no such queue (then nothing else is known).
    bool exists = true;
    // "idle", "printing" or "stopped".
    std::string state;
    bool accepting = true;
    std::vector<StateReason> reasons;
    // Oldest first.
    std::vector<SpoolerJobState> jobs;
};

// Reads the status lines of the print script ("queue STATE ACCEPTING", "reason KEYWORD
// SEVERITY", "job ID STATE", or "queue missing"). Unknown lines fail the reading.
Result<QueueStatus> parseQueueStatus(std::string_view output);

// What the status means for a person: the Swedish text, and whether someone must see to the
// printer (it cannot print as it is).
struct StatusMeaning {
    std::string text;
    bool attention = false;
};

StatusMeaning meaningOf(const QueueStatus& status);

// The text when the state could not be read.
inline constexpr std::string_view statusUnknown = "Skrivarens status är okänd.";

// True for job states after which the spooler does nothing more with the job.
bool jobFinished(std::string_view state);
// True for a job the spooler gave up without printing it.
bool jobFailed(std::string_view state);

// The spooler's number of the job that print mode reported ("job ID"), if any.
std::optional<std::string> spooledJobId(std::string_view printOutput);

}  // namespace y4
