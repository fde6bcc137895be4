/*
 * Collects query parameters in a list and renders them after a base address. Single values go
 * through AddUnique, which refuses a name already stored, while the set and list overloads append
 * directly and so can repeat one. A vector of pairs keeps both the order and the repeats.
 */
#include "orliskutils/urlquery.h"

#include <algorithm>

namespace orlisk {

UrlQuery::UrlQuery(std::wstring base) : base_(std::move(base)) {}

bool UrlQuery::AddParameter(const std::wstring& name, const std::wstring& value) {
    return AddUnique(name, value);
}

// Without this overload a wide string literal would go to the bool one, since pointer to bool is a
// standard conversion and is preferred to building a std::wstring. Null is stored as an empty
// value.
bool UrlQuery::AddParameter(const std::wstring& name, const wchar_t* value) {
    return AddUnique(name, value != nullptr ? std::wstring(value) : std::wstring());
}

bool UrlQuery::AddParameter(const std::wstring& name, int value) {
    return AddUnique(name, std::to_wstring(value));
}

bool UrlQuery::AddParameter(const std::wstring& name, std::int64_t value) {
    return AddUnique(name, std::to_wstring(value));
}

bool UrlQuery::AddParameter(const std::wstring& name, bool value) {
    return AddUnique(name, value ? L"true" : L"false");
}

bool UrlQuery::AddParameter(const std::wstring& name, const std::set<std::int64_t>& values) {
    for (std::int64_t value : values) parameters_.emplace_back(name, std::to_wstring(value));
    return true;
}

bool UrlQuery::AddParameter(const std::wstring& name, const std::vector<std::wstring>& values) {
    for (const auto& value : values) parameters_.emplace_back(name, value);
    return true;
}

bool UrlQuery::HasParameter(const std::wstring& name) const {
    // The leading "?" or "&" keeps "id" from matching inside "userid=".
    return base_.find(L"?" + name + L"=") != std::wstring::npos ||
           base_.find(L"&" + name + L"=") != std::wstring::npos || HasStoredParameter(name);
}

std::wstring UrlQuery::ToString() const {
    std::wstring url = base_;
    if (parameters_.empty()) return url;
    url += base_.find(L'?') == std::wstring::npos ? L'?' : L'&';
    for (std::size_t i = 0; i < parameters_.size(); ++i) {
        if (i > 0) url += L'&';
        url += parameters_[i].first + L'=' + parameters_[i].second;
    }
    return url;
}

bool UrlQuery::AddUnique(const std::wstring& name, std::wstring value) {
    // Only stored parameters count here; a name that appears just in the base address is still
    // added.
    if (HasStoredParameter(name)) return false;
    parameters_.emplace_back(name, std::move(value));
    return true;
}

bool UrlQuery::HasStoredParameter(const std::wstring& name) const {
    return std::any_of(parameters_.begin(), parameters_.end(),
                       [&name](const auto& parameter) { return parameter.first == name; });
}

}  // namespace orlisk
