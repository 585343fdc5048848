#pragma once

#include "platform/error.h"

namespace y4 {

// Shows a failure that ends the booth to the operator and returns once it was seen.
void startupError(const Error& error);

}  // namespace y4
