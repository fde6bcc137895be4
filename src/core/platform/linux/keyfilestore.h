#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace mdl {

// Keeps the data-protection master key in a file only its owner may read (mode 0600, in a 0700
// folder), for machines where no Secret Service runs (CI, headless servers). Failures throw
// std::runtime_error with the reason. Used under LinuxSecurity's lock.
class KeyFileStore {
public:
    explicit KeyFileStore(std::filesystem::path file) : file_(std::move(file)) {}

    // The stored key; nothing when there is no file. Refuses a file that is not a regular file of
    // ours, that others may read, or that does not hold exactly one key.
    std::optional<std::string> Load() const;

    // Stores `key` unless another process stored one first; returns the key that is now stored.
    std::string StoreOnce(const std::string& key) const;

    // Deletes the file (once its key has moved to the Secret Service).
    void Remove() const;

    // Leaves a note beside the key file that the user's key lives in the Secret Service, so that
    // a later run without one fails instead of making a second key that would hide the first.
    void NoteKeyInKeyring() const;
    bool IsKeyInKeyring() const;

    const std::filesystem::path& File() const { return file_; }

private:
    std::filesystem::path file_;
};

}  // namespace mdl
