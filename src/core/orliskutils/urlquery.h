#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace orlisk {

// Builds a URL from a base address and query parameters, for REST and HTTP requests. A value
// object owned by whoever builds the request, used on that thread only.
//
// Names and values are stored and rendered exactly as given: the caller escapes every value
// taken from data with UrlEscape before adding it (numbers and booleans need no escaping).
class UrlQuery {
public:
    // `base` may already hold a query part; parameters are then appended after "&".
    explicit UrlQuery(std::wstring base);

    // These refuse a name that a stored parameter already has (compared exactly), returning
    // false and adding nothing; otherwise they append and return true. Numbers are decimal,
    // booleans "true" or "false".
    bool AddParameter(const std::wstring& name, const std::wstring& value);
    bool AddParameter(const std::wstring& name, const wchar_t* value);
    bool AddParameter(const std::wstring& name, int value);
    bool AddParameter(const std::wstring& name, std::int64_t value);
    bool AddParameter(const std::wstring& name, bool value);

    // These add one parameter per item under the same name, the numbers in ascending order, the
    // texts in list order, whether or not the name is present already; they return true.
    bool AddParameter(const std::wstring& name, const std::set<std::int64_t>& values);
    bool AddParameter(const std::wstring& name, const std::vector<std::wstring>& values);

    // True when the base address holds "?name=" or "&name=", or a parameter has that name.
    bool HasParameter(const std::wstring& name) const;

    // The base address, then "?" (or "&" when the base already holds a "?") and the parameters
    // as name=value joined with "&", in the order they were added.
    std::wstring ToString() const;

private:
    bool AddUnique(const std::wstring& name, std::wstring value);
    bool HasStoredParameter(const std::wstring& name) const;

    std::wstring base_;
    std::vector<std::pair<std::wstring, std::wstring>> parameters_;
};

}  // namespace orlisk
