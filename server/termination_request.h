#pragma once

namespace y4 {

// Makes the state requests are handled by, before any request can arrive.
void prepareTerminationRequests();

// What the system's layer calls for every termination request it receives, from whatever
// thread: raises the booth's quit signal, ends the process or keeps the request, as the
// phase of the process says (server/signals.h).
void onTerminationRequest();

}  // namespace y4
