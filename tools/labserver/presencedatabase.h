#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace labserver {

// The db_text database of the lab's presence and resource list server (kamailio's presence,
// pua and rls modules), made afresh in `folder` from Debian's table templates, with one
// rls-services document in the xcap table per list. Written before kamailio starts; kamailio
// then owns it.
class PresenceDatabase {
public:
    // One list of the resource list server: subscribing to "sip:<name>@<domain>" as `owner`
    // watches every member.
    struct ResourceList {
        std::string owner;
        std::string name;
        std::vector<std::string> members;  // user ids of the domain
    };

    // Returns the length of the longest row written [bytes]: db_text reads a table line by line
    // into a buffer that must hold it. Throws std::runtime_error when a name is not plain or a
    // table cannot be written.
    static std::size_t Write(const std::filesystem::path& folder, const std::string& domain,
                             const std::vector<ResourceList>& lists);
};

}  // namespace labserver
