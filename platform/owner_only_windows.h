#pragma once

// Owner-only permissions for what the booth creates on Windows; only *_windows.cpp files
// include this.
#include <windows.h>

namespace y4 {

// Security attributes for a new folder or file whose protected DACL grants the current user
// full control and no one else anything: nothing is inherited from the folder it is made in
// (the user's profile also admits the system and the administrators). A folder's entry is
// inherited in turn by what others create in it (Edge in its profile, a copy made in
// Explorer). Null when the user's identity cannot be read; the object then gets the
// permissions of the folder it is made in.
SECURITY_ATTRIBUTES* ownerOnlyFolder();
SECURITY_ATTRIBUTES* ownerOnlyFile();

}  // namespace y4
