/*
 * Walks the linked list that `getifaddrs` allocates and copies the wanted IPv4 entries out as text
 * before the list is freed. An interface with several IPv4 addresses gives one result for each.
 */
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstring>

#include "platform/own_addresses.h"

namespace y4 {

Result<std::vector<OwnAddress>> ownIPv4Addresses() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        return fail(std::string("getifaddrs: ") + std::strerror(errno));
    }
    std::vector<OwnAddress> found;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        // An interface without an address has a null `ifa_addr`, so that test must come before the
        // family is read.
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET ||
            (entry->ifa_flags & IFF_UP) == 0 || (entry->ifa_flags & IFF_LOOPBACK) != 0) {
            continue;
        }
        char text[INET_ADDRSTRLEN] = {};
        const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        if (::inet_ntop(AF_INET, &ipv4->sin_addr, text, sizeof text) == nullptr) {
            continue;
        }
        OwnAddress address{entry->ifa_name, text};
        // Also drops a 127.x address held by an interface that lacks the loopback flag.
        if (!isLoopbackAddress(address.address)) {
            found.push_back(std::move(address));
        }
    }
    ::freeifaddrs(list);
    return found;
}

}  // namespace y4
