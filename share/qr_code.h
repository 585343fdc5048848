#pragma once

#include <string>
#include <string_view>

#include "platform/error.h"

namespace y4 {

// A QR code of `text` (its bytes as they are, error correction level M) as an SVG picture:
// black modules on white with the standard quiet zone of four modules, one unit per module,
// so it scales to any size without blur.
Result<std::string> qrCodeSvg(std::string_view text);

}  // namespace y4
