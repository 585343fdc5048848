/*
 * Ties a browser launch to the page it opens: a fresh id goes into the page address, and a
 * confirmation counts only if it brings back the id of the launch the slot holds now. The slot is
 * shared between threads without a lock; its atomic shared pointer is replaced as a whole.
 */
#include "display/edge_startup.h"

#include "platform/random.h"

namespace y4 {

void EdgeStartupSlot::expect(std::shared_ptr<edgeStartup> startup) {
    current_.store(std::move(startup));
}

bool EdgeStartupSlot::confirm(std::string_view id) {
    // This copy keeps the startup alive even if release empties the slot before the flag is set.
    std::shared_ptr<edgeStartup> startup = current_.load();
    if (!startup || startup->id != id) {
        return false;
    }
    startup->rendered.store(true);
    return true;
}

void EdgeStartupSlot::release(const std::shared_ptr<edgeStartup>& startup) {
    // A failed exchange overwrites its first argument, so it works on a copy.
    std::shared_ptr<edgeStartup> expected = startup;
    current_.compare_exchange_strong(expected, nullptr);
}

EdgeStartupSlot& currentEdgeStartup() {
    static EdgeStartupSlot slot;
    return slot;
}

Result<std::string> newStartupId() {
    static constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    auto bytes = Y4_TRY(randomBytes(26));
    std::string id;
    for (unsigned char byte : bytes) {
        // 256 is a multiple of 32: every character is equally likely.
        id += alphabet[byte % alphabet.size()];
    }
    return id;
}

Result<std::string> kioskAddress(std::string_view pageAddress, std::string_view startupId) {
    constexpr std::string_view scheme = "http://";
    std::size_t fragment = pageAddress.find('#');
    std::string_view beforeFragment = pageAddress.substr(0, fragment);
    std::size_t pathStart = beforeFragment.find('/', scheme.size());
    if (!pageAddress.starts_with(scheme) || pathStart == std::string_view::npos ||
        pathStart == scheme.size() || beforeFragment.find('?') != std::string_view::npos) {
        return fail("Ogiltig adress till fotobåsets sida: " + std::string(pageAddress));
    }
    std::string address(beforeFragment);
    address += "?y4edge=";
    address += startupId;
    if (fragment != std::string_view::npos) {
        address += pageAddress.substr(fragment);
    }
    return address;
}

}  // namespace y4
