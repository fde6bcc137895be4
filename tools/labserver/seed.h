#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace labserver {

// The lab's users and data, loaded from a JSON seed file (schema in docs/labserver.md).
struct SeedUser {
    std::string userId;
    std::string password;
    std::string displayName;
    std::string extension;
    std::vector<std::string> ticketApis;  // the APIs a ticket of this user is good for
};

struct Seed {
    std::string domain;
    std::vector<SeedUser> users;

    // Throws std::runtime_error naming the file and the problem.
    static Seed Load(const std::filesystem::path& file);
    static Seed Parse(const std::string& json);

    const SeedUser* FindUser(const std::string& userId) const;
    // The nine API areas, the APIs a ticket is good for unless a seed says otherwise.
    static const std::vector<std::string>& AllApis();
};

}  // namespace labserver
