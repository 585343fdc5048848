#include "sheet/frame_check.h"

#include <spng.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace y4 {

namespace {

// The decoder's allocations, counted against a budget. libspng's allocator functions get no
// context of their own, so the account is the calling thread's: one check runs on one thread.
struct Account {
    std::size_t budget = 0;
    std::size_t held = 0;
    std::size_t peak = 0;
};
thread_local Account* account = nullptr;

// Each block carries its size in front, so that frees and reallocations can be counted.
constexpr std::size_t headerBytes = alignof(std::max_align_t);

void* countedAlloc(std::size_t size) {
    if (account == nullptr || size > account->budget - account->held) {
        return nullptr;
    }
    void* block = std::malloc(size + headerBytes);
    if (block == nullptr) {
        return nullptr;
    }
    std::memcpy(block, &size, sizeof size);
    account->held += size;
    account->peak = std::max(account->peak, account->held);
    return static_cast<char*>(block) + headerBytes;
}

std::size_t blockSize(void* pointer) {
    std::size_t size = 0;
    std::memcpy(&size, static_cast<char*>(pointer) - headerBytes, sizeof size);
    return size;
}

void countedFree(void* pointer) {
    if (pointer == nullptr) {
        return;
    }
    account->held -= blockSize(pointer);
    std::free(static_cast<char*>(pointer) - headerBytes);
}

void* countedRealloc(void* pointer, std::size_t size) {
    if (pointer == nullptr) {
        return countedAlloc(size);
    }
    void* grown = countedAlloc(size);
    if (grown != nullptr) {
        std::memcpy(grown, pointer, std::min(size, blockSize(pointer)));
        countedFree(pointer);
    }
    return grown;
}

void* countedCalloc(std::size_t count, std::size_t size) {
    if (size != 0 && count > SIZE_MAX / size) {
        return nullptr;
    }
    void* block = countedAlloc(count * size);
    if (block != nullptr) {
        std::memset(block, 0, count * size);
    }
    return block;
}

struct ContextFree {
    void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};
using Context = std::unique_ptr<spng_ctx, ContextFree>;

constexpr unsigned char pngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

bool startsAsPng(std::string_view bytes) {
    return bytes.size() >= sizeof pngSignature &&
           std::memcmp(bytes.data(), pngSignature, sizeof pngSignature) == 0;
}

// An animated PNG announces itself with an acTL chunk before its image data.
bool animated(spng_ctx* context) {
    std::uint32_t count = 0;
    if (spng_get_unknown_chunks(context, nullptr, &count) != 0 || count == 0) {
        return false;
    }
    std::vector<spng_unknown_chunk> chunks(count);
    if (spng_get_unknown_chunks(context, chunks.data(), &count) != 0) {
        return false;
    }
    for (const auto& chunk : chunks) {
        if (std::memcmp(chunk.type, "acTL", 4) == 0) {
            return true;
        }
    }
    return false;
}

bool hasTransparency(const std::vector<unsigned char>& rgba) {
    for (std::size_t at = 3; at < rgba.size(); at += 4) {
        if (rgba[at] != 0xFF) {
            return true;
        }
    }
    return false;
}

Result<> checkWith(spng_ctx* context, std::string_view bytes) {
    // A damaged checksum of any chunk, critical or not, refuses the file.
    spng_set_crc_action(context, SPNG_CRC_ERROR, SPNG_CRC_ERROR);
    // Text and profile chunks are small; a compressed one that inflates past this is refused.
    spng_set_chunk_limits(context, 1024 * 1024, 4 * 1024 * 1024);
    spng_set_option(context, SPNG_KEEP_UNKNOWN_CHUNKS, 1);
    if (spng_set_png_buffer(context, bytes.data(), bytes.size()) != 0) {
        return fail(frameDamaged);
    }
    // Only the header is read here; nothing the size claims has been allocated yet.
    spng_ihdr header{};
    if (spng_get_ihdr(context, &header) != 0) {
        return fail(frameNotPng);
    }
    if (header.width != frameWidth || header.height != frameHeight) {
        return fail(frameWrongSize);
    }
    std::size_t size = 0;
    if (spng_decoded_image_size(context, SPNG_FMT_RGBA8, &size) != 0 ||
        size != std::size_t{frameWidth} * frameHeight * 4) {
        return fail(frameDamaged);
    }
    std::vector<unsigned char> rgba(size);
    if (spng_decode_image(context, rgba.data(), rgba.size(), SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) !=
        0) {
        return fail(frameDamaged);
    }
    // The chunks after the image data, up to IEND, are read and checked too.
    if (spng_decode_chunks(context) != 0) {
        return fail(frameDamaged);
    }
    if (animated(context)) {
        return fail(frameAnimated);
    }
    if (!hasTransparency(rgba)) {
        return fail(frameOpaque);
    }
    return {};
}

}  // namespace

Result<> checkFrame(std::string_view bytes, std::size_t budget, std::size_t* peakBytes) {
    if (!startsAsPng(bytes)) {
        return fail(frameNotPng);
    }
    Account mine{.budget = budget};
    account = &mine;
    spng_alloc allocator{countedAlloc, countedRealloc, countedCalloc, countedFree};
    Result<> result = fail(frameDamaged);
    {
        Context context(spng_ctx_new2(&allocator, 0));
        if (context) {
            result = checkWith(context.get(), bytes);
        }
    }
    account = nullptr;
    if (peakBytes != nullptr) {
        *peakBytes = mine.peak;
    }
    return result;
}

}  // namespace y4
