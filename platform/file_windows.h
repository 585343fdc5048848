#pragma once

// Helpers shared by the Windows file layers; only *_windows.cpp files include this.
#include <windows.h>

#include <string_view>

#include "platform/file.h"

namespace y4 {

// The error of a failed call, its kind read from the Windows error `code`.
FileError windowsFailure(std::string_view what, DWORD code);

// What the handle's details tell; a reparse point (symbolic link, junction) is a link, and
// only plain files and folders count as such.
EntryInfo entryInfoOf(const BY_HANDLE_FILE_INFORMATION& details);

// The moment a file time (100 ns steps since 1601) stands for.
std::chrono::system_clock::time_point timeOf(const FILETIME& time);

}  // namespace y4
