#pragma once

#include <string>

#include "engine/presence/itimezone.h"

namespace mdl::timezone {

// A time zone as read from the server's list; filled while its element is read, then shared
// read-only. The texts stay in the document's UTF-8: the account keeps the whole list (several
// hundred zones) for as long as it runs, and most are short enough to need no allocation of
// their own in that form; they are made wide only when asked for.
class TimeZone final : public ITimeZone {
public:
    std::wstring GetTzId() const override;
    std::wstring GetRegion() const override;
    std::wstring GetCountry() const override;
    std::wstring GetCity() const override;
    long GetOffset() const override { return offset; }

    std::string tzid;
    std::string region;
    std::string country;
    std::string city;
    long offset = 0;
};

}  // namespace mdl::timezone
