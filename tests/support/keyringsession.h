#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "support/childprocess.h"
#include "support/tempdir.h"

namespace testsupport {

class DbusSession;

// A headless Secret Service for one test: gnome-keyring's secrets component on the given private
// session bus, with its keyrings in a private folder (never the real home) and the "login"
// collection created and unlocked with `password`. Destroy it before the bus; create and destroy
// it on the test's main thread.
class KeyringSession {
public:
    explicit KeyringSession(const DbusSession& bus, const std::string& password = "test-password",
                            std::chrono::milliseconds startTimeout = std::chrono::seconds(15));
    KeyringSession(const KeyringSession&) = delete;
    KeyringSession& operator=(const KeyringSession&) = delete;

    // Where the daemon keeps its keyring files.
    std::filesystem::path KeyringFolder() const {
        return dir_.Path() / "home/.local/share/keyrings";
    }
    ChildProcess& Process() { return *daemon_; }
    // Locks the login collection, as a screen lock does; a refusal fails the test.
    void LockLoginCollection() const;
    // Unlocks it with its password, as the user does at the desktop's prompt (through the
    // daemon's own interface: the standard one asks through a prompt); a failure fails the test.
    void UnlockLoginCollection() const;

private:
    bool LoginCollectionUnlocked() const;

    TempDir dir_;
    std::string busAddress_;
    std::string password_;
    std::unique_ptr<ChildProcess> daemon_;
};

}  // namespace testsupport
