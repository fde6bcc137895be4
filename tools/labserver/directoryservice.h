#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "router.h"
#include "seed.h"

namespace labserver {

// The server's user directory, where list searches look: the seed's users, then the entries a
// test generates (POST /_admin/directory/generate?count=N), kept for the run. Thread-safe.
class DirectoryService {
public:
    struct Entry {
        std::string userId;
        std::string displayName;
        std::string extension;

        bool operator==(const Entry&) const = default;
    };
    // A server answers a search with this many entries at most.
    static constexpr std::size_t kMaxMatches = 100;
    // One generate request adds this many entries at most.
    static constexpr std::size_t kMaxGenerated = 100000;

    DirectoryService(const Seed& seed, std::string adminToken);

    void AddRoutes(Router& router);

    // The entries whose name, a word of the name, user id or extension begins with `query`
    // (ASCII letter case aside), in directory order, at most kMaxMatches. An empty query
    // matches nothing: a search for nothing is no search.
    std::vector<Entry> Search(const std::string& query) const;
    // The seed's users other than `userId`: a user's list while no search applies.
    std::vector<Entry> ColleaguesOf(const std::string& userId) const;
    // Appends `count` generated entries; answers the directory's size.
    std::size_t Generate(std::size_t count);
    std::size_t Size() const;

    // The generated entry number `index` (from 0): "dir-NNNNN", a given and a family name from
    // fixed lists (so every run has the same directory), extension 200000 + index.
    static Entry Generated(std::size_t index);

private:
    const std::string adminToken_;
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    std::size_t seeded_ = 0;
    std::size_t generated_ = 0;
};

}  // namespace labserver
