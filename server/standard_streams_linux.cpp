#include "server/standard_streams.h"

namespace y4 {

// A Linux process always has the streams it was started with.
void adoptStartingStreams() {}

}  // namespace y4
