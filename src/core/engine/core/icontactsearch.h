#pragma once

#include <functional>
#include <map>
#include <string>

#include <boost/signals2/connection.hpp>

#include "engine/core/contactinfo.h"

namespace mdl {

// Looks numbers up in the user's local contact store. A lookup answers once, through the success
// or the failure signal, on the GUI thread; the number the answer carries is the store's
// normalised form of the number asked for (non-dial characters stripped), not the text given.
// Owned by its user; GUI thread only.
class IContactSearch {
public:
    // Contacts found, by the store's key.
    using Results = std::map<std::wstring, ContactInfo>;
    using SuccessSlot =
        std::function<void(const std::wstring& number, unsigned totalLength, const Results&)>;
    using FailureSlot =
        std::function<void(const std::wstring& number, const std::wstring& reason, int code)>;

    virtual ~IContactSearch() = default;

    // Starts a lookup when the store is available, else does nothing.
    virtual void LookupNumber(const std::wstring& number) = 0;
    virtual boost::signals2::connection ConnectLookupSuccess(const SuccessSlot& slot) = 0;
    virtual boost::signals2::connection ConnectLookupFailure(const FailureSlot& slot) = 0;
};

}  // namespace mdl
