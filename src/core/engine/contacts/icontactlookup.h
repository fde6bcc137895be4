#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include <boost/signals2/connection.hpp>

#include "engine/core/contactinfo.h"

namespace mdl {

// A lookup of contacts in a local contact source, as the direct-entry list contact uses one:
// a number in, the records found out, keyed by the source's entry id. Answers arrive later on
// the GUI thread; a newer lookup supersedes an unanswered one.
class IContactLookup {
public:
    using Results = std::map<std::wstring, ContactInfo>;
    using ResultSlot =
        std::function<void(const std::wstring& query, std::uint32_t count, const Results&)>;
    using FailureSlot =
        std::function<void(const std::wstring& query, const std::wstring& text, std::int32_t code)>;

    virtual ~IContactLookup() = default;
    virtual void LookupByNumber(const std::wstring& number) = 0;
    virtual boost::signals2::connection ConnectLookupResult(ResultSlot slot) = 0;
    virtual boost::signals2::connection ConnectLookupFailure(FailureSlot slot) = 0;
};

}  // namespace mdl
