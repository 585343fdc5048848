#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/error.h"

namespace y4 {

inline constexpr std::uint32_t frameWidth = 1200;
inline constexpr std::uint32_t frameHeight = 1800;
// The most an uploaded frame may hold.
inline constexpr std::size_t frameBodyLimit = 12 * 1024 * 1024;
// What the decoder may allocate for its own buffers (rows, inflate state, chunks) while it
// checks one frame; the decoded picture (8.6 MB, fixed by the size) comes on top. A file
// that would need more is refused as damaged.
inline constexpr std::size_t frameDecodeBudget = 8 * 1024 * 1024;

// Why a frame was refused; each has its Swedish text for the operator.
inline constexpr ErrorIdentity frameNotPng{"Ramen är ingen PNG-bild."};
inline constexpr ErrorIdentity frameWrongSize{"Ramen ska vara exakt 1200 × 1800 pixlar."};
inline constexpr ErrorIdentity frameDamaged{"Ramen är skadad och kan inte läsas."};
inline constexpr ErrorIdentity frameAnimated{"Ramen får inte vara animerad."};
inline constexpr ErrorIdentity frameOpaque{
    "Ramen behöver genomskinliga delar där bilderna ska synas."};

// Checks an uploaded frame: a PNG whose header says 1200 x 1800 (read before anything is
// decoded), not animated, that decodes completely with every checksum right, and that has
// at least one pixel that is not fully opaque. The decoder may allocate at most `budget`
// bytes; `peakBytes`, when given, receives the most it held at once.
Result<> checkFrame(std::string_view bytes, std::size_t budget = frameDecodeBudget,
                    std::size_t* peakBytes = nullptr);

}  // namespace y4
