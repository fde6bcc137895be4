#pragma once

#include <cstdint>

#include "platform/com/ioutlooklookupcallback.h"

namespace com {

// The add-in's contact search as the program sees it. `guid` of LookupContact is an [out]
// string that the caller frees with CoTaskMemFree.
class IOutlookLookup : public IUnknown {
public:
    static constexpr GUID kIid = GuidFromString("{E5662E09-DE22-4727-9FAE-AAD8E5DE895A}");

    virtual HRESULT LookupContact(const wchar_t* query, std::uint32_t max_len,
                                  IOutlookLookupCallback* callback, wchar_t** guid) = 0;
    virtual HRESULT CancelLookup(const wchar_t* guid) = 0;

protected:
    ~IOutlookLookup() = default;
};

}  // namespace com
