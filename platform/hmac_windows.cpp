/*
 * Computes the code in four dependent steps: open a SHA-256 provider in HMAC mode, create a hash
 * object from the key, feed it the message, finish into a 32-byte string. A failing step returns
 * at once with the name of its call, and `HmacHandles` then releases whatever the earlier steps
 * had opened.
 */
#include <windows.h>
// after windows.h, whose types it uses
#include <bcrypt.h>

#include "platform/hmac.h"

namespace y4 {

namespace {

Result<std::string> failed(const char* call, NTSTATUS status) {
    // The cast prints the code as a positive number: 0xC0000001 gives 3221225473 rather than a
    // negative one.
    return fail(std::string(call) + " failed with status " +
                std::to_string(static_cast<unsigned long>(status)));
}

// The hashing calls take a non-const pointer even for input they only read, hence the
// `const_cast`.
PUCHAR bytesOf(std::string_view text) {
    return reinterpret_cast<PUCHAR>(const_cast<char*>(text.data()));
}

// An algorithm provider and a hash object, closed in the right order on every way out.
struct HmacHandles {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    HmacHandles() = default;
    HmacHandles(const HmacHandles&) = delete;
    HmacHandles& operator=(const HmacHandles&) = delete;
    ~HmacHandles() {
        // The hash object goes before the provider it was made from. A handle still null belongs
        // to a step that was not reached or failed.
        if (hash != nullptr) {
            ::BCryptDestroyHash(hash);
        }
        if (algorithm != nullptr) {
            ::BCryptCloseAlgorithmProvider(algorithm, 0);
        }
    }
};

}  // namespace

Result<std::string> hmacSha256(std::string_view key, std::string_view message) {
    HmacHandles handles;
    NTSTATUS status = ::BCryptOpenAlgorithmProvider(&handles.algorithm, BCRYPT_SHA256_ALGORITHM,
                                                    nullptr, BCRYPT_ALG_HANDLE_HMAC_FLAG);
    if (status < 0) {
        return failed("BCryptOpenAlgorithmProvider", status);
    }
    // With no object buffer the system keeps the hash object's memory itself.
    status = ::BCryptCreateHash(handles.algorithm, &handles.hash, nullptr, 0, bytesOf(key),
                                static_cast<ULONG>(key.size()), 0);
    if (status < 0) {
        return failed("BCryptCreateHash", status);
    }
    status =
        ::BCryptHashData(handles.hash, bytesOf(message), static_cast<ULONG>(message.size()), 0);
    if (status < 0) {
        return failed("BCryptHashData", status);
    }
    std::string code(hmacSha256Size, '\0');
    status = ::BCryptFinishHash(handles.hash, reinterpret_cast<PUCHAR>(code.data()),
                                static_cast<ULONG>(code.size()), 0);
    if (status < 0) {
        return failed("BCryptFinishHash", status);
    }
    return code;
}

}  // namespace y4
