#include "platform/replace_file.h"

#include <algorithm>
#include <system_error>

#include "platform/durable_file.h"
#include "platform/temp_file.h"

namespace y4 {

namespace {

bool isLeftoverName(std::string_view name, std::string_view prefix, std::string_view suffix) {
    if (name.size() < prefix.size() + suffix.size() || !name.starts_with(prefix) ||
        !name.ends_with(suffix)) {
        return false;
    }
    std::string_view digits =
        name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    return !digits.empty() &&
           std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

Result<> replaceFile(const std::filesystem::path& target, std::string_view tempPrefix,
                     std::string_view contents) {
    auto temporary = Y4_TRY(createUniqueFile(target.parent_path(), tempPrefix, ".tmp", 4));
    Result<> result = writeDurably(temporary, contents);
    if (result) {
        result = renameDurably(temporary.path, target);
    }
    if (!result) {
        std::error_code ignored;
        std::filesystem::remove(temporary.path, ignored);
    }
    return result;
}

std::size_t removeLeftoverFiles(const std::filesystem::path& folder, std::string_view prefix,
                                std::string_view suffix) {
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    std::size_t removed = 0;
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        const std::filesystem::directory_entry& entry = *entries;
        std::error_code statusError;
        // A link or folder that merely carries such a name is not ours to remove.
        if (!entry.is_regular_file(statusError) || entry.is_symlink(statusError) ||
            !isLeftoverName(entry.path().filename().string(), prefix, suffix)) {
            continue;
        }
        if (std::filesystem::remove(entry.path(), statusError)) {
            ++removed;
        }
    }
    return removed;
}

std::size_t removeLeftoverReplacements(const std::filesystem::path& folder,
                                       std::string_view tempPrefix) {
    return removeLeftoverFiles(folder, tempPrefix, ".tmp");
}

}  // namespace y4
