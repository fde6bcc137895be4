#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace mdl {

// Turns a short text (a stored password, a ticket) into an opaque protected form that only the
// same user can turn back. The settings store protects the values of its secure keys with it.
// Implementations keep no per-call state: any thread, also concurrently.
class ISecurity {
public:
    ISecurity() = default;
    ISecurity(const ISecurity&) = delete;
    ISecurity& operator=(const ISecurity&) = delete;
    virtual ~ISecurity() = default;

    // Protects the UTF-8 form of `text`. 0 with the protected bytes in `out`; -1 on failure, with
    // `out` as it was.
    virtual std::int32_t Protect(const std::wstring& text, std::string& out) = 0;

    // The UTF-8 bytes a Protect call was given. 0 with the bytes in `out`; -1 when the blob is
    // damaged, forged or protected for someone else, with `out` as it was.
    virtual std::int32_t Unprotect(const std::string& blob, std::string& out) = 0;

    // Starts, in the background, what the first Protect or Unprotect would otherwise wait for
    // (fetching the key from its store), so that it is ready by then. Returns at once; optional.
    virtual void Prepare() {}

    // Whether the key was out of reach at the last try because the user's keyring is locked:
    // nothing can be protected or read back until the user unlocks it, and no other key is made
    // meanwhile.
    virtual bool IsKeyringLocked() const { return false; }

    // The user's data protection on this platform (the Secret Service, else a private key file);
    // one instance per process.
    static std::shared_ptr<ISecurity> Instance();
};

}  // namespace mdl
