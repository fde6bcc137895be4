#pragma once

#include <string>

namespace mdl::timezone {

// One time zone the server offers for scheduled presence. The offset is the server's number,
// passed on unchanged.
class ITimeZone {
public:
    virtual ~ITimeZone() = default;

    virtual std::wstring GetTzId() const = 0;
    virtual std::wstring GetRegion() const = 0;
    virtual std::wstring GetCountry() const = 0;
    virtual std::wstring GetCity() const = 0;
    virtual long GetOffset() const = 0;
};

}  // namespace mdl::timezone
