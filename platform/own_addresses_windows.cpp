/*
 * Fetches the system's adapter list into one buffer, retrying when it is too small, then walks two
 * nested linked lists: the adapters, and the unicast addresses of each. The list pointers lead
 * into that buffer, so it must stay alive and unresized during the walk; names and addresses are
 * copied into the result.
 */
#include <winsock2.h>
// after winsock2.h, whose types they use
#include <iphlpapi.h>
#include <ws2tcpip.h>

#include <vector>

#include "platform/own_addresses.h"
#include "platform/windows_text.h"

namespace y4 {

namespace {

using GetAdaptersAddressesCall = ULONG(WINAPI*)(ULONG, ULONG, PVOID, PIP_ADAPTER_ADDRESSES, PULONG);

// The IP helper library is loaded on first use rather than at the start of every process:
// only the share settings ever list the addresses.
GetAdaptersAddressesCall adaptersCall() {
    // Looked up once, even when several threads ask together. A null result is kept too, so a
    // failed load is not tried again. The library is never freed, which keeps the pointer valid.
    static const GetAdaptersAddressesCall call = [] {
        HMODULE library = ::LoadLibraryExW(L"iphlpapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        return library == nullptr
                   ? nullptr
                   : reinterpret_cast<GetAdaptersAddressesCall>(reinterpret_cast<void*>(
                         ::GetProcAddress(library, "GetAdaptersAddresses")));
    }();
    return call;
}

}  // namespace

Result<std::vector<OwnAddress>> ownIPv4Addresses() {
    const GetAdaptersAddressesCall getAdaptersAddresses = adaptersCall();
    if (getAdaptersAddresses == nullptr) {
        return fail("iphlpapi.dll could not be loaded");
    }
    ULONG size = 16 * 1024;
    std::vector<unsigned char> buffer;
    // Starts as an overflow so that the loop makes its first call.
    ULONG status = ERROR_BUFFER_OVERFLOW;
    // The list may grow between the size query and the read: ask again with the new size.
    for (int attempt = 0; attempt < 4 && status == ERROR_BUFFER_OVERFLOW; ++attempt) {
        // On overflow the call writes the needed size into `size`, so the next round allocates
        // that much: if 20000 bytes are needed, the first try with 16384 fails and the second
        // resizes to 20000.
        buffer.resize(size);
        status = getAdaptersAddresses(
            AF_INET, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER,
            nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
    }
    // A computer with no matching addresses is an empty list, not a failure.
    if (status == ERROR_NO_DATA) {
        return std::vector<OwnAddress>{};
    }
    // Four overflows in a row end here as well.
    if (status != NO_ERROR) {
        return fail("GetAdaptersAddresses failed with " + std::to_string(status));
    }
    std::vector<OwnAddress> found;
    for (auto* adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); adapter != nullptr;
         adapter = adapter->Next) {
        if (adapter->OperStatus != IfOperStatusUp || adapter->IfType == IF_TYPE_SOFTWARE_LOOPBACK) {
            continue;
        }
        // Taken once per adapter, since all its addresses share the name.
        const std::string name = adapter->FriendlyName ? toUtf8(adapter->FriendlyName) : "";
        for (auto* unicast = adapter->FirstUnicastAddress; unicast != nullptr;
             unicast = unicast->Next) {
            const sockaddr* socketAddress = unicast->Address.lpSockaddr;
            if (socketAddress == nullptr || socketAddress->sa_family != AF_INET) {
                continue;
            }
            char text[INET_ADDRSTRLEN] = {};
            const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(socketAddress);
            if (::inet_ntop(AF_INET, &ipv4->sin_addr, text, sizeof text) == nullptr) {
                continue;
            }
            OwnAddress address{name, text};
            // The adapter type above does not rule out a 127.x address on another kind of adapter.
            if (!isLoopbackAddress(address.address)) {
                found.push_back(std::move(address));
            }
        }
    }
    return found;
}

}  // namespace y4
