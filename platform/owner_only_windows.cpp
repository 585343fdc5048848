/*
 * Builds security attributes from the current user's SID, once for folders and once for files, and
 * hands out pointers to them. The chain is token, SID, access list, descriptor, attributes; a
 * failure anywhere in it gives null, and that result is kept for later calls too.
 */
#include "platform/owner_only_windows.h"

#include <memory>
#include <vector>

#include "platform/owned_handle.h"
#include "platform/windows_text.h"

namespace y4 {

namespace {

// One security descriptor, made once and kept for the life of the process (the system reads
// it on every creation).
struct OwnerOnlyDescriptor {
    // `descriptor` points to this list and `attributes` points to `descriptor`, so the object must
    // stay at one address; it is therefore made on the heap and never copied.
    std::vector<DWORD> acl;  // DWORD-aligned, as an ACL must be
    SECURITY_DESCRIPTOR descriptor{};
    SECURITY_ATTRIBUTES attributes{};
};

// The current user's SID, read from the process token.
std::vector<BYTE> currentUser() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return {};
    }
    OwnedHandle owned(handleToInt(token));
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    // The first call only reports the size. The buffer holds a TOKEN_USER followed by the SID it
    // points to, so the SID lives only as long as the buffer.
    std::vector<BYTE> buffer(size);
    if (size == 0 || !::GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
        return {};
    }
    return buffer;
}

std::unique_ptr<OwnerOnlyDescriptor> makeDescriptor(BYTE inheritance) {
    std::vector<BYTE> user = currentUser();
    if (user.empty()) {
        return nullptr;
    }
    PSID sid = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
    auto made = std::make_unique<OwnerOnlyDescriptor>();
    // The entry's last DWORD is already the start of the SID, so it is subtracted once. With a
    // 28-byte SID: 8 + 12 - 4 + 28 = 44 bytes, or 11 DWORDs.
    DWORD aclSize = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + ::GetLengthSid(sid);
    made->acl.resize((aclSize + sizeof(DWORD) - 1) / sizeof(DWORD));
    auto* acl = reinterpret_cast<PACL>(made->acl.data());
    if (!::InitializeAcl(acl, aclSize, ACL_REVISION) ||
        !::AddAccessAllowedAceEx(acl, ACL_REVISION, inheritance, FILE_ALL_ACCESS, sid) ||
        !::InitializeSecurityDescriptor(&made->descriptor, SECURITY_DESCRIPTOR_REVISION) ||
        !::SetSecurityDescriptorDacl(&made->descriptor, TRUE, acl, FALSE) ||
        !::SetSecurityDescriptorControl(&made->descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
        return nullptr;
    }
    made->attributes = {sizeof(SECURITY_ATTRIBUTES), &made->descriptor, FALSE};
    return made;
}

SECURITY_ATTRIBUTES* attributesOf(const std::unique_ptr<OwnerOnlyDescriptor>& made) {
    return made ? &made->attributes : nullptr;
}

}  // namespace

SECURITY_ATTRIBUTES* ownerOnlyFolder() {
    // Both flags are needed: one passes the entry on to files, the other to subfolders.
    static const auto folder = makeDescriptor(OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
    return attributesOf(folder);
}

SECURITY_ATTRIBUTES* ownerOnlyFile() {
    static const auto file = makeDescriptor(0);
    return attributesOf(file);
}

}  // namespace y4
