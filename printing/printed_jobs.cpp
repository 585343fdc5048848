/*
 * Remembers print jobs by identifier, under one mutex, so that a repeat can be told from a new
 * job. `enter` opens the entry, `spooled` adds the queue and number to it, and `release` opens the
 * way for another `enter`.
 */
#include "printing/printed_jobs.h"

namespace y4 {

bool PrintedJobs::enter(const std::string& job) {
    const Clock::time_point now = clock_.now();
    std::lock_guard lock(mu_);
    // Jobs whose 24 hours have passed leave the set here, which stands in for a timer each.
    std::erase_if(entries_, [now](const auto& entry) { return entry.second.forgetAt <= now; });
    // An existing entry is left untouched, so a refused repeat does not prolong its 24 hours.
    auto [entry, entered] = entries_.try_emplace(job, Entry{now + printedJobMemory});
    if (!entered && entry->second.released) {
        // The fresh entry drops the old number and the released mark, so the next repeat is
        // refused again.
        entry->second = Entry{now + printedJobMemory};
        return true;
    }
    return entered;
}

void PrintedJobs::spooled(const std::string& job, const std::string& queue,
                          const std::string& spoolerId) {
    std::lock_guard lock(mu_);
    if (auto entry = entries_.find(job); entry != entries_.end()) {
        entry->second.queue = queue;
        entry->second.spoolerId = spoolerId;
    }
}

std::vector<SpooledJob> PrintedJobs::spooledOn(const std::string& queue) const {
    std::lock_guard lock(mu_);
    std::vector<SpooledJob> jobs;
    for (const auto& [job, entry] : entries_) {
        // A job entered but not yet given a number is skipped.
        if (entry.queue == queue && !entry.spoolerId.empty()) {
            jobs.push_back({job, entry.queue, entry.spoolerId});
        }
    }
    return jobs;
}

void PrintedJobs::release(const std::string& job) {
    std::lock_guard lock(mu_);
    if (auto entry = entries_.find(job); entry != entries_.end()) {
        entry->second.released = true;
    }
}

}  // namespace y4
