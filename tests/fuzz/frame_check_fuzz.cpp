// The frame check over arbitrary bytes: it must answer, within its allocation budget, and
// never read outside the input.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sheet/frame_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::size_t peak = 0;
    (void)y4::checkFrame(std::string_view(reinterpret_cast<const char*>(data), size),
                         y4::frameDecodeBudget, &peak);
    if (peak > y4::frameDecodeBudget) {
        __builtin_trap();
    }
    return 0;
}
