#pragma once

#include <optional>
#include <string>

typedef struct _SecretService SecretService;

namespace mdl {

// Keeps the data-protection master key as an item of the user's default keyring in the Secret
// Service (gnome-keyring, KWallet) on the session bus, through libsecret, which is opened the first
// time one is asked (a missing library counts as no Secret Service). Failures of a running
// service throw std::runtime_error with the reason; the key never appears in one. Used under
// LinuxSecurity's lock, from any thread (libsecret's blocking calls run their own loop).
class SecretServiceKeyStore {
public:
    // `keyName` tells our item apart from every other ("key-name" attribute).
    explicit SecretServiceKeyStore(std::string keyName);
    ~SecretServiceKeyStore();
    SecretServiceKeyStore(const SecretServiceKeyStore&) = delete;
    SecretServiceKeyStore& operator=(const SecretServiceKeyStore&) = delete;

    // Connects to the service. False when no Secret Service runs (no session bus, nobody owns or
    // can start the service's name) or the one that runs has no default keyring (as one started
    // on a bus where no keyring was ever set up): no key can be in a keyring that does not exist,
    // and making one would need a prompt. Throws KeyringLockedError when its default keyring is
    // locked: asking would need a prompt, and a second key must never be made behind its back.
    bool Open();

    // The stored key; nothing when the keyring holds none. Open first.
    std::optional<std::string> Lookup();

    // Stores `key` in the default keyring, replacing an earlier one of the same name.
    void Store(const std::string& key);

private:
    // False when the service has no default keyring; throws when it is locked.
    bool HasDefaultKeyringUnlocked();

    std::string keyName_;
    SecretService* service_ = nullptr;
};

}  // namespace mdl
