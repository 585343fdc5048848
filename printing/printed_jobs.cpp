#include "printing/printed_jobs.h"

#include <iterator>

namespace y4 {

bool PrintedJobs::enter(const std::string& job) {
    const Clock::time_point now = clock_.now();
    std::lock_guard lock(mu_);
    // Jobs whose 24 hours have passed leave the set here, which stands in for a timer each.
    std::erase_if(forgetAt_, [now](const auto& entry) { return entry.second <= now; });
    return forgetAt_.try_emplace(job, now + printedJobMemory).second;
}

}  // namespace y4
