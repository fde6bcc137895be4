#pragma once

#include <filesystem>
#include <string>

// The per-user key that local API clients present and the program's local servers check: 32
// random bytes kept as 64 lower-case hex digits in "api.key" (mode 0600) in the user's private
// runtime folder ($XDG_RUNTIME_DIR/dialcraft, or /tmp/dialcraft-<uid>, mode 0700). Stateless;
// any thread.
class LocalApiKey {
public:
    // The default folder as above.
    static std::filesystem::path DefaultFolder();

    // The key in `folder`, creating the folder and the file when missing (two processes that
    // race both end up with the same key). Refuses, with std::runtime_error, a folder or a file
    // that another user owns, that others may read or write, or that is not a plain folder or
    // file, and a file whose content is not a key.
    static std::string Read(const std::filesystem::path& folder = DefaultFolder());

    static constexpr const char* kFileName = "api.key";
    static constexpr std::size_t kKeyBytes = 32;
};
