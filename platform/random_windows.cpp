/*
 * Fills a string of the requested size from the system's preferred random generator, chunk by
 * chunk.
 */
#include <windows.h>
// after windows.h, whose types it uses
#include <bcrypt.h>

#include "platform/random.h"

namespace y4 {

Result<std::string> randomBytes(std::size_t count) {
    std::string bytes(count, '\0');
    std::size_t filled = 0;
    while (filled < count) {
        // The length parameter is 32 bits wide, so a call takes at most 1 MiB: 2.5 MiB needs three
        // calls.
        ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(count - filled, 1u << 20));
        NTSTATUS status =
            ::BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(bytes.data() + filled), chunk,
                              BCRYPT_USE_SYSTEM_PREFERRED_RNG);
        if (status < 0) {
            return fail("BCryptGenRandom failed with status " +
                        std::to_string(static_cast<unsigned long>(status)));
        }
        filled += chunk;
    }
    return bytes;
}

}  // namespace y4
