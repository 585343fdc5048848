#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace y4 {

// The booth's share key: 32 random bytes.
inline constexpr std::size_t shareKeySize = 32;
// The key's file in the configuration folder, replaced through share-key-<digits>.tmp.
inline constexpr std::string_view shareKeyFileName = "share-key";
inline constexpr std::string_view shareKeyTempPrefix = "share-key-";

// The tag of a series' links: the HMAC-SHA-256 of its id under `key`, cut to its first 128
// bits and written as unpadded base64url (22 characters).
Result<std::string> shareTag(std::string_view key, std::string_view seriesId);

// True when `tag` is the tag of `seriesId` under `key` (a key of 32 bytes; any other never
// matches); the comparison takes the same time wherever the two differ.
bool shareTagMatches(std::string_view key, std::string_view seriesId, std::string_view tag);

// Draws a new key.
Result<std::string> drawShareKey();

// Reads the key file at `location`: exactly 32 bytes, else a failure.
Result<std::string> readShareKey(const std::filesystem::path& location);

// Replaces the key file at `location` with `key`, owner-only, in one rename.
Result<> writeShareKey(const std::filesystem::path& location, std::string_view key);

// The key at `location`, or a new one written there when the file is missing or damaged.
Result<std::string> loadOrMakeShareKey(const std::filesystem::path& location);

}  // namespace y4
