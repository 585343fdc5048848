#pragma once

#include <functional>

#include "http/request.h"
#include "http/response.h"

namespace y4::http {

// Handlers turn a request into its answer. They run on a thread of their own, may block,
// and report failures by the answer they return.
using Handler = std::function<Response(Request&)>;

}  // namespace y4::http
