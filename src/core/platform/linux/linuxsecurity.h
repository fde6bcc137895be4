#pragma once

#include <atomic>
#include <chrono>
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
// a failure, never a reason to make a second key. Any thread. The key is fetched once, on a
// worker thread (a Secret Service call may hang on a busy or stalled daemon), and kept for the
// process's life; a caller waits for it at most `fetchTimeout`, and a fetch that failed or did
// not answer in time is remembered for `retryAfter`: meanwhile protect and unprotect fail at once
// (a late key from the fetch under way is still taken up), and no store is asked again. A locked
// keyring, which answers at once, is asked again at the next use: the user may unlock it at any
// time.
class LinuxSecurity final : public ISecurity {
public:
    struct Options {
        std::string keyName = "dialcraft-data-protection-v1";
        // Empty: $XDG_DATA_HOME/dialcraft/data-protection.key.
        std::filesystem::path keyFile;
        // Off: the key file alone, also where a Secret Service runs.
        bool useSecretService = true;
        // The longest a protect or unprotect waits for the key to be fetched.
        std::chrono::milliseconds fetchTimeout = std::chrono::seconds(3);
        // How long a failed fetch is remembered before the stores are asked again.
        std::chrono::milliseconds retryAfter = std::chrono::minutes(1);
    };

    LinuxSecurity();
    explicit LinuxSecurity(Options options);
    ~LinuxSecurity() override;

    std::int32_t Protect(const std::wstring& text, std::string& out) override;
    std::int32_t Unprotect(const std::string& blob, std::string& out) override;
    // Starts fetching the key unless it is there, on its way, or a failure is remembered.
    void Prepare() override;
    bool IsKeyringLocked() const override { return keyringLocked_.load(); }

    // The process-wide instance, with the default options.
    static std::shared_ptr<ISecurity> Instance();

private:
    using Clock = std::chrono::steady_clock;
    struct Fetch;

    // The master key, fetched or made on first use; nothing when no store gives one in time or
    // a failure is remembered (logged).
    std::optional<std::string> Key();
    std::shared_ptr<Fetch> StartFetch() const;

    Options options_;
    std::mutex mutex_;
    std::optional<std::string> key_;
    std::shared_ptr<Fetch> fetch_;  // the fetch under way, if any
    Clock::time_point retryAt_;     // no new fetch before this
    // What the last finished fetch found.
    std::atomic<bool> keyringLocked_{false};
};

}  // namespace mdl
