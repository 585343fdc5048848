#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "http/handler.h"
#include "platform/embedded_file.h"

namespace y4 {

// The page files carried inside the executable.
std::span<const EmbeddedFile> pageFiles();

// The carried print scripts; never served.
std::span<const EmbeddedFile> printScripts();

// The Content-Type of a page file by its extension; none for extensions not in the table.
std::optional<std::string_view> pageContentType(std::string_view path);

// The handler for "/": serves the carried page files.
http::Handler webFiles(std::span<const EmbeddedFile> files);

}  // namespace y4
