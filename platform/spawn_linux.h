#pragma once

// What every child this program starts on Linux needs, shared by the process runner, the
// window child and the kiosk browser. Only *_linux.cpp files include this.
#include <spawn.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace y4 {

// The argv/envp form of `texts`: pointers into them, ended by a null pointer.
std::vector<char*> pointersTo(std::vector<std::string>& texts);

// How a child is set apart from this process: in a process group of its own, or in a
// session of its own (and so also a group of its own).
enum class ChildGroup { ownGroup, ownSession };

// Sets the child apart and gives it an empty signal mask and default handling of every
// signal: the booth keeps the termination signals for its watcher thread and ignores SIGPIPE,
// and its children must inherit neither. Returns 0 or the error number.
int setUpChildSignals(posix_spawnattr_t& attributes, ChildGroup group);

// Appends what the non-blocking `fd` holds now, at most `limit` bytes. False once the pipe
// reached its end or failed.
bool readAvailable(int fd, std::string& into, std::size_t limit = SIZE_MAX);

}  // namespace y4
