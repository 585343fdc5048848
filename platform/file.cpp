/*
 * Fills a span exactly by repeating `readAt`, which may return less than asked.
 */
#include "platform/file.h"

namespace y4 {

FileResult<> File::readExactAt(std::uint64_t offset, std::span<char> into) const {
    while (!into.empty()) {
        auto got = Y4_TRY(readAt(offset, into));
        if (got == 0) {
            return fileFailure(FileErrorKind::other, "read: the file ends early");
        }
        // With 100 bytes wanted and 60 read, 40 remain at offset + 60.
        offset += got;
        into = into.subspan(got);
    }
    return {};
}

}  // namespace y4
