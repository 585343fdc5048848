#pragma once

#include <span>
#include <string_view>

namespace y4 {

// A file carried inside the executable: its name relative to its folder, and its bytes.
struct EmbeddedFile {
    std::string_view name;
    std::string_view bytes;
};

// Looks a file up by name in a table of carried files.
inline const EmbeddedFile* findEmbedded(std::span<const EmbeddedFile> files,
                                        std::string_view name) {
    for (const auto& file : files) {
        if (file.name == name) {
            return &file;
        }
    }
    return nullptr;
}

}  // namespace y4
