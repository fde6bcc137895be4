/*
 * Holds the registry as a tree in memory, read by the constructor and written back only by Save,
 * so unsaved changes go with the object. Lookups use Find, which creates nothing; CreateKey and
 * SetValue use Make, which adds whatever is missing. Both walk the parts that Split returns: the
 * first is a direct child of root_, and each later one lies under the "keys" child of the key
 * before it.
 */
#include "platform/com/registrystore.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <boost/property_tree/json_parser.hpp>

#include "platform/com/privatefile.h"

namespace com {

namespace {

using Tree = boost::property_tree::ptree;
using Path = Tree::path_type;

// Every key is {"keys": {name: key...}, "values": {name: {"type": ..., "data": ...}}}.
constexpr char kKeys[] = "keys";
constexpr char kValues[] = "values";

// Cuts the path at its backslashes: "Root\A\B" gives Root, A and B. A leading or doubled backslash
// yields an empty part and throws, so the methods that take a path throw std::invalid_argument for
// a malformed one.
std::vector<std::string> Split(const std::string& path) {
    std::vector<std::string> parts;
    std::stringstream stream(path);
    for (std::string part; std::getline(stream, part, '\\');) {
        if (part.empty()) throw std::invalid_argument("registry path with an empty key: " + path);
        parts.push_back(part);
    }
    if (parts.empty()) throw std::invalid_argument("empty registry path");
    return parts;
}

// A child by its exact name: names hold dots, which the tree's default paths would split.
Path Child(const std::string& name) { return Path(name, '\\'); }

// A key's default value has the empty name, which the tree cannot hold as a child's name.
Path ValueChild(const std::string& name) { return Child(name.empty() ? "@" : name); }

// Goes down through the sub-keys and throws at the first child that is neither "keys" nor
// "values". Entries inside "values" are not checked here; GetValue copes with a missing type or
// data itself.
void CheckKey(const Tree& key, const std::filesystem::path& file) {
    for (const auto& [name, child] : key) {
        const bool known = name == kKeys || name == kValues;
        if (!known) throw std::runtime_error(file.string() + ": not a registry (\"" + name + "\")");
    }
    if (const auto keys = key.get_child_optional(kKeys))
        for (const auto& [name, sub] : *keys) CheckKey(sub, file);
}

}  // namespace

std::filesystem::path RegistryStore::DefaultPath() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::filesystem::path folder;
    // Only an absolute path counts; a relative one would make the registry's place depend on the
    // working directory.
    if (config && *config == '/') {
        folder = config;
    } else {
        const char* home = std::getenv("HOME");
        folder = std::filesystem::path(home ? home : "/") / ".config";
    }
    return folder / "dialcraft" / "registry.json";
}

RegistryStore::RegistryStore(std::filesystem::path file) : file_(std::move(file)) {
    std::ifstream in(file_);
    if (!in) return;
    try {
        boost::property_tree::read_json(in, root_);
    } catch (const boost::property_tree::json_parser_error& error) {
        throw std::runtime_error(file_.string() + ": " + error.message() + " at line " +
                                 std::to_string(error.line()));
    }
    // The children of root_ are root names, which may be anything, so the check starts one level
    // below them.
    for (const auto& [name, rootKey] : root_) CheckKey(rootKey, file_);
}

// The pointer leads into root_ itself, so it must not be kept across a change to the tree.
const Tree* RegistryStore::Find(const std::string& path) const {
    const auto parts = Split(path);
    auto node = root_.get_child_optional(Child(parts[0]));
    // For "Root\A" this steps from Root through its "keys" to A. A missing step empties node,
    // which ends the loop.
    for (std::size_t i = 1; node && i < parts.size(); ++i) {
        const auto keys = node->get_child_optional(kKeys);
        node = keys ? keys->get_child_optional(Child(parts[i])) : boost::none;
    }
    return node ? &*node : nullptr;
}

Tree& RegistryStore::Make(const std::string& path) {
    const auto parts = Split(path);
    Tree* node = &root_;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // The first part is held by root_ directly, the others by a "keys" child that is added
        // when absent. On an empty tree "Root\A" adds Root, then its "keys", then A.
        Tree& holder = i == 0 ? *node
                              : (node->get_child_optional(kKeys) ? node->get_child(kKeys)
                                                                 : node->put_child(kKeys, Tree()));
        auto existing = holder.get_child_optional(Child(parts[i]));
        node = existing ? &*existing : &holder.put_child(Child(parts[i]), Tree());
    }
    return *node;
}

bool RegistryStore::KeyExists(const std::string& path) const { return Find(path) != nullptr; }

std::vector<std::string> RegistryStore::SubKeys(const std::string& path) const {
    std::vector<std::string> names;
    const Tree* key = Find(path);
    if (!key) return names;
    if (const auto keys = key->get_child_optional(kKeys))
        for (const auto& [name, sub] : *keys) names.push_back(name);
    return names;
}

std::optional<RegistryStore::Value> RegistryStore::GetValue(const std::string& path,
                                                            const std::string& name) const {
    const Tree* key = Find(path);
    if (!key) return std::nullopt;
    const auto values = key->get_child_optional(kValues);
    const auto value = values ? values->get_child_optional(ValueChild(name)) : boost::none;
    if (!value) return std::nullopt;
    const std::string type = value->get("type", "");
    const std::string data = value->get("data", "");
    // std::stoul reports text without a number and a number out of its range by exceptions derived
    // from std::logic_error, so such a dword reads as no value. Any other type, or none, is
    // returned as a string.
    if (type == "dword") {
        try {
            return static_cast<std::uint32_t>(std::stoul(data));
        } catch (const std::logic_error&) {
            return std::nullopt;
        }
    }
    return data;
}

void RegistryStore::CreateKey(const std::string& path) { Make(path); }

void RegistryStore::SetValue(const std::string& path, const std::string& name, const Value& value) {
    Tree& key = Make(path);
    Tree& values =
        key.get_child_optional(kValues) ? key.get_child(kValues) : key.put_child(kValues, Tree());
    Tree entry;
    if (const auto* dword = std::get_if<std::uint32_t>(&value)) {
        entry.put("type", "dword");
        entry.put("data", std::to_string(*dword));
    } else {
        entry.put("type", "string");
        entry.put("data", std::get<std::string>(value));
    }
    // Replaces an entry of the same name, so setting a value again can also change its type.
    values.put_child(ValueChild(name), entry);
}

void RegistryStore::DeleteKey(const std::string& path) {
    const auto parts = Split(path);
    // A root name has no "keys" level above it, so it is erased from root_ itself.
    if (parts.size() == 1) {
        root_.erase(parts[0]);
        return;
    }
    const std::string parentPath = path.substr(0, path.rfind('\\'));
    // Asked first because Make would create a missing parent; after this check it only serves as a
    // lookup that allows changes.
    if (!Find(parentPath)) return;
    Tree& parent = Make(parentPath);
    if (auto keys = parent.get_child_optional(kKeys)) keys->erase(parts.back());
}

void RegistryStore::Save() const {
    std::error_code ignored;
    // The error can be ignored: without the folder the write below fails and throws.
    std::filesystem::create_directories(file_.parent_path(), ignored);
    std::ostringstream json;
    // Built in memory first, so an exception while writing the JSON leaves the file as it was.
    boost::property_tree::write_json(json, root_);
    if (!ReplacePrivateFile(file_, json.str()))
        throw std::runtime_error(file_.string() + ": cannot be written");
}

}  // namespace com
