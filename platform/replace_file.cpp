/*
 * Sweeps one folder for temporary files that an interrupted replacement left behind. The walk
 * checks the file type first and then the exact shape of the name, and deletes what passes both.
 * Nothing is reported as an error: a folder that cannot be read ends the walk, and a file that
 * cannot be deleted is just not counted.
 */
#include <algorithm>
#include <system_error>

#include "platform/replace_file.h"

namespace y4 {

namespace {

bool isLeftoverName(std::string_view name, std::string_view tempPrefix) {
    constexpr std::string_view suffix = ".tmp";
    if (!name.starts_with(tempPrefix) || !name.ends_with(suffix)) {
        return false;
    }
    std::string_view digits = name.substr(tempPrefix.size());
    // Prefix and suffix can overlap: with the prefix "a.tmp", the name "a.tmp" passes both tests
    // above but has no characters left here.
    if (digits.size() < suffix.size()) {
        return false;
    }
    digits.remove_suffix(suffix.size());
    return !digits.empty() &&
           std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::size_t removeLeftoverReplacements(const std::filesystem::path& folder,
                                       std::string_view tempPrefix) {
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    std::size_t removed = 0;
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        const std::filesystem::directory_entry& entry = *entries;
        std::error_code statusError;
        // A link or folder that merely carries such a name is not ours to remove.
        if (!entry.is_regular_file(statusError) || entry.is_symlink(statusError) ||
            !isLeftoverName(entry.path().filename().string(), tempPrefix)) {
            continue;
        }
        if (std::filesystem::remove(entry.path(), statusError)) {
            ++removed;
        }
    }
    return removed;
}

}  // namespace y4
