#pragma once

namespace y4 {

// Makes standard output and error reach whoever started the booth: the streams it was handed
// (pipes, files, a console) as they are. A windowed Windows program started from a console is
// handed none; its output then goes to that console. Started from the desktop there is no one
// to write to, and failures reach the operator in the message box alone. Called first in main.
void adoptStartingStreams();

}  // namespace y4
