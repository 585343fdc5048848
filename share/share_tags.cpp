/*
 * Makes and checks the tags that open a series' links, and keeps the key they are derived from. No
 * tag is stored: shareTagMatches computes it again from key and id, so replacing the key ends
 * every earlier link.
 */
#include "share/share_tags.h"

#include "guard/request_guard.h"
#include "platform/base64url.h"
#include "platform/folders.h"
#include "platform/hmac.h"
#include "platform/random.h"
#include "platform/replace_file.h"
#include "share/share_path.h"

namespace y4 {

namespace {
// 16 bytes are 128 bits, which at 6 bits a character take 22 characters; shareTagLength must
// agree, or no tag matches.
constexpr std::size_t tagBytes = 16;
}

Result<std::string> shareTag(std::string_view key, std::string_view seriesId) {
    std::string code = Y4_TRY(hmacSha256(key, seriesId));
    return base64url(std::string_view(code).substr(0, tagBytes));
}

bool shareTagMatches(std::string_view key, std::string_view seriesId, std::string_view tag) {
    if (key.size() != shareKeySize) {
        return false;  // no key, no link: a guessable key must never open a series
    }
    auto expected = shareTag(key, seriesId);
    // Both are 22 characters whenever `tag` has the form: only their bytes decide then.
    return expected && tag.size() == shareTagLength && constantTimeEquals(*expected, tag);
}

Result<std::string> drawShareKey() {
    return randomBytes(shareKeySize);
}

Result<std::string> readShareKey(const std::filesystem::path& location) {
    std::string key = Y4_TRY(readWholeFile(location));
    if (key.size() != shareKeySize) {
        return fail("delningsnyckeln har fel längd");
    }
    return key;
}

Result<> writeShareKey(const std::filesystem::path& location, std::string_view key) {
    if (location.empty()) {
        return fail("ingen plats för delningsnyckeln");
    }
    // The folder must exist before replaceFile can put its temporary file there.
    Y4_TRY(createPrivateDirs(location.parent_path()));
    return replaceFile(location, shareKeyTempPrefix, key);
}

Result<std::string> loadOrMakeShareKey(const std::filesystem::path& location) {
    if (auto key = readShareKey(location)) {
        return key;
    }
    std::string key = Y4_TRY(drawShareKey());
    // The new key is returned only once it is written; otherwise links made with it would stop
    // working after a restart.
    Y4_TRY(writeShareKey(location, key));
    return key;
}

}  // namespace y4
