// On Windows the kiosk browser runs in a job object that ends with it, and the window child's
// browser processes end with their host: nothing is adopted or looked for.
#include "platform/descendants.h"

namespace y4 {

void adoptOrphans() {}

OrphanReaper::OrphanReaper(std::chrono::milliseconds /*interval*/) {}

OrphanReaper::~OrphanReaper() = default;

void endDescendants(std::chrono::milliseconds /*grace*/) {}

}  // namespace y4
