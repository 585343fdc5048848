/*
 * Recognises loopback by its text prefix, so no parsing is needed.
 */
#include "platform/own_addresses.h"

namespace y4 {

bool isLoopbackAddress(const std::string& address) {
    return address.starts_with("127.");
}

}  // namespace y4
