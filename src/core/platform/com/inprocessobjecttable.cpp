/*
 * Keeps published objects in a map keyed by a rising cookie, so Enumerate and GetObject walk them
 * in order of registration.
 */
#include "platform/com/inprocessobjecttable.h"

namespace com {

HRESULT InProcessObjectTable::Register(const std::wstring& itemName, IUnknown* object,
                                       std::uint32_t* cookie) {
    if (!object || !cookie) return E_POINTER;
    *cookie = nextCookie_++;
    // Names are not checked for duplicates: with one name under cookies 1 and 2, GetObject finds 1
    // until that is revoked, then 2.
    entries_.emplace(*cookie, Entry{itemName, ComPtr<IUnknown>(object)});
    return S_OK;
}

HRESULT InProcessObjectTable::Revoke(std::uint32_t cookie) {
    return entries_.erase(cookie) == 1 ? S_OK : E_INVALIDARG;
}

HRESULT InProcessObjectTable::Enumerate(std::vector<std::wstring>* names) {
    if (!names) return E_POINTER;
    names->clear();
    for (const auto& [cookie, entry] : entries_) names->push_back(entry.name);
    return S_OK;
}

HRESULT InProcessObjectTable::GetObject(const std::wstring& itemName, ComPtr<IUnknown>* object) {
    if (!object) return E_POINTER;
    // Clears the output first, so a miss leaves null and not an earlier object.
    object->Reset();
    for (const auto& [cookie, entry] : entries_) {
        if (entry.name == itemName) {
            *object = entry.object;
            return S_OK;
        }
    }
    return MK_E_UNAVAILABLE;
}

}  // namespace com
