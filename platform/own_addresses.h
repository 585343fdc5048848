#pragma once

#include <string>
#include <vector>

#include "platform/error.h"

namespace y4 {

// One IPv4 address of this computer and the network interface that holds it.
struct OwnAddress {
    std::string interfaceName;
    std::string address;  // dotted decimal

    bool operator==(const OwnAddress&) const = default;
};

// The IPv4 addresses of the computer's interfaces that are up, loopback ones left out, in the
// order the system lists them.
Result<std::vector<OwnAddress>> ownIPv4Addresses();

// True for an address of the loopback range 127.0.0.0/8 in dotted decimal.
bool isLoopbackAddress(const std::string& address);

}  // namespace y4
