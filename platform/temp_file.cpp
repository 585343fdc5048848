#include "platform/temp_file.h"

#include "platform/random.h"

namespace y4 {

namespace {

constexpr int creationAttempts = 100;

std::string utf8Text(const std::filesystem::path& path) {
    std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

}  // namespace

Result<NewFile> createUniqueFile(const std::filesystem::path& folder, std::string_view prefix,
                                 std::string_view suffix, std::size_t randomBytes) {
    for (int attempt = 0; attempt < creationAttempts; ++attempt) {
        auto digits = Y4_TRY(randomDigits(randomBytes));
        // The prefixes and suffixes are ASCII: the same name on every system.
        std::filesystem::path path = folder / (std::string(prefix) + digits + std::string(suffix));
        auto created = createNewFile(path);
        if (created) {
            return NewFile{std::move(path), std::move(*created)};
        }
        if (created.error().kind != FileErrorKind::alreadyExists) {
            return fail(created.error().message);
        }
    }
    return fail("kunde inte hitta ett ledigt namn för en temporär fil i " + utf8Text(folder));
}

}  // namespace y4
