#include "engine/contacts/runningobjecttable.h"

namespace mdl {

RunningObjectTable& RunningObjectTable::Instance() {
    static RunningObjectTable table;
    return table;
}

RunningObjectTable::Cookie RunningObjectTable::Register(const std::wstring& displayName,
                                                        std::shared_ptr<IOutlookLookup> object) {
    std::lock_guard lock(mutex_);
    const Cookie cookie = next_++;
    entries_.emplace(cookie, Entry{displayName, std::move(object)});
    return cookie;
}

void RunningObjectTable::Revoke(Cookie cookie) {
    std::lock_guard lock(mutex_);
    entries_.erase(cookie);
}

std::shared_ptr<IOutlookLookup> RunningObjectTable::GetObjectByDisplayName(
    const std::wstring& displayName) const {
    std::lock_guard lock(mutex_);
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
        if (it->second.displayName == displayName) return it->second.object;
    }
    return nullptr;
}

}  // namespace mdl
