#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/isecurity.h"

namespace mdl {

// Data protection for the current user: AES-256-GCM under a random per-user master key. The key
// lives in the Secret Service (the user's default keyring); where no Secret Service runs, in a
// file only the user may read. A protected value is
//     version (1 byte, 1) | nonce (12 random bytes) | ciphertext | tag (16 bytes)
// with the key's name as additional authenticated data. A keyring that exists but is locked is
// a failure, never a reason to make a second key. Any thread; the key is fetched once, under a
// lock, and kept for the process's life.
class LinuxSecurity final : public ISecurity {
public:
    struct Options {
        std::string keyName = "dialcraft-data-protection-v1";
        // Empty: $XDG_DATA_HOME/dialcraft/data-protection.key.
        std::filesystem::path keyFile;
        // Off: the key file alone, also where a Secret Service runs.
        bool useSecretService = true;
    };

    LinuxSecurity();
    explicit LinuxSecurity(Options options);
    ~LinuxSecurity() override;

    std::int32_t Protect(const std::wstring& text, std::string& out) override;
    std::int32_t Unprotect(const std::string& blob, std::string& out) override;

    // The process-wide instance, with the default options.
    static std::shared_ptr<ISecurity> Instance();

private:
    // The master key, fetched or made on first use; nothing when no store can give one (logged).
    std::optional<std::string> Key();
    std::string FetchKey();

    Options options_;
    std::mutex mutex_;
    std::optional<std::string> key_;
};

}  // namespace mdl
