#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace mdl {

class IOutlookLookup;

// The process's table of published lookup objects by display name, through which the contact
// store finds the mail client's add-in. Any thread.
class RunningObjectTable {
public:
    using Cookie = std::uint64_t;

    static RunningObjectTable& Instance();

    // The table keeps the object alive until revoked; a later registration under the same name
    // hides an earlier one until it is revoked.
    Cookie Register(const std::wstring& displayName, std::shared_ptr<IOutlookLookup> object);
    void Revoke(Cookie cookie);
    // Null when nothing is registered under exactly that name.
    std::shared_ptr<IOutlookLookup> GetObjectByDisplayName(const std::wstring& displayName) const;

private:
    struct Entry {
        std::wstring displayName;
        std::shared_ptr<IOutlookLookup> object;
    };

    mutable std::mutex mutex_;
    std::map<Cookie, Entry> entries_;
    Cookie next_ = 1;
};

}  // namespace mdl
