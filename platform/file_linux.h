#pragma once

// Helpers shared by the Linux file layers; only *_linux.cpp files include this.
#include <sys/stat.h>

#include <string_view>

#include "platform/file.h"

namespace y4 {

// The error of a failed call, its kind read from the errno `code`.
FileError errnoFailure(std::string_view what, int code);

EntryInfo entryInfoOf(const struct stat& status);

}  // namespace y4
