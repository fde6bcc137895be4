#pragma once

#include <string>

#include "engine/presence/itimezone.h"

namespace mdl::timezone {

// A time zone as read from the server's list; filled while its element is read, then shared
// read-only.
class TimeZone final : public ITimeZone {
public:
    std::wstring GetTzId() const override { return tzid; }
    std::wstring GetRegion() const override { return region; }
    std::wstring GetCountry() const override { return country; }
    std::wstring GetCity() const override { return city; }
    long GetOffset() const override { return offset; }

    std::wstring tzid;
    std::wstring region;
    std::wstring country;
    std::wstring city;
    long offset = 0;
};

}  // namespace mdl::timezone
