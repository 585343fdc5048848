// The kiosk browser is not built yet: every run reports it missing, so a failed window ends
// the booth with both errors.
#include "display/edge_kiosk.h"

namespace y4 {

Result<> runEdgeKiosk(const std::string& pageAddress, QuitSignal& quit) {
    (void)pageAddress;
    (void)quit;
    return fail(
        "Microsoft Edge hittades inte. Installera Microsoft Edge och starta fotobåset igen.");
}

}  // namespace y4
