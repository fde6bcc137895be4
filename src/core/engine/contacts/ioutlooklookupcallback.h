#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/contacts/outlookcontact.h"

namespace mdl {

// What the mail client's add-in calls back once per lookup it keeps, from its own thread.
class IOutlookLookupCallback {
public:
    virtual ~IOutlookLookupCallback() = default;

    // `res`: at most the lookup's maximum of the contacts found; `total_len`: how many were found.
    virtual std::int32_t LookupSuccess(const std::wstring& guid, std::uint32_t total_len,
                                       const std::vector<OutlookContact>& res) = 0;
    virtual std::int32_t LookupFailure(const std::wstring& guid, std::int32_t hr) = 0;
};

}  // namespace mdl
