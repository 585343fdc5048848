// The window child's check of its start line (read up to the first line feed), and the check
// of the addresses the window is sent to.
#include <cstdint>
#include <string_view>

#include "body_stream.h"
#include "display/page_address.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    bool onOrigin = y4::onBoothOrigin(input);
    std::string_view line = y4::fuzz::takeLine(input);
    auto address = y4::checkedPageAddress(line);
    if (address) {
        // The booth page itself, with a token after the '#'.
        Y4_FUZZ_CHECK(address->starts_with("http://127.0.0.1:41876/"));
        Y4_FUZZ_CHECK(address->find('#') != std::string::npos && !address->ends_with('#'));
        Y4_FUZZ_CHECK(y4::onBoothOrigin(*address));
        Y4_FUZZ_CHECK(line.find(*address) != std::string_view::npos);
    }
    if (onOrigin) {
        Y4_FUZZ_CHECK(std::string_view(reinterpret_cast<const char*>(data), size)
                          .starts_with("http://127.0.0.1:41876"));
    }
    return 0;
}
