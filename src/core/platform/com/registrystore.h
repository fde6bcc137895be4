#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <boost/property_tree/ptree.hpp>

namespace com {

// The per-user registry that the program, its add-in and the stand-in mail client share:
// keys by backslash-separated path from a root name ("HKEY_CURRENT_USER\Software\..."), each
// with named string or 32-bit values (the empty name is the key's default value), kept as JSON.
// Load, change, Save; Save replaces the file atomically and keeps it private to the user (0600).
// One thread at a time.
class RegistryStore {
public:
    using Value = std::variant<std::string, std::uint32_t>;

    // $XDG_CONFIG_HOME/dialcraft/registry.json (else ~/.config/...).
    static std::filesystem::path DefaultPath();

    // Reads the file; a missing file is an empty registry. Throws std::runtime_error naming the
    // file when it holds anything but a registry.
    explicit RegistryStore(std::filesystem::path file);

    bool KeyExists(const std::string& path) const;
    // The names of the key's direct sub-keys; empty for a missing key.
    std::vector<std::string> SubKeys(const std::string& path) const;
    std::optional<Value> GetValue(const std::string& path, const std::string& name) const;

    // Creates the key and its parents as needed.
    void CreateKey(const std::string& path);
    void SetValue(const std::string& path, const std::string& name, const Value& value);
    // Removes the key with everything below it; a missing key is no error.
    void DeleteKey(const std::string& path);

    // Throws std::runtime_error naming the file when it cannot be written.
    void Save() const;

private:
    using Tree = boost::property_tree::ptree;
    const Tree* Find(const std::string& path) const;
    Tree& Make(const std::string& path);

    std::filesystem::path file_;
    Tree root_;
};

}  // namespace com
