#pragma once

#include <algorithm>
#include <string>

namespace mdl {

// The order of the local call manager's list of calls, keyed by channel name. Names are the
// decimal text of a process-wide counter, so they compare as numbers: the tenth call ("10")
// comes after the second ("2"), not before it. Numbers of any length compare correctly (by
// length, then digit by digit) and come before any other name, which compares as text.
struct CallNameLess {
    bool operator()(const std::wstring& a, const std::wstring& b) const {
        const bool aNumber = IsNumber(a);
        const bool bNumber = IsNumber(b);
        if (aNumber != bNumber) return aNumber;
        if (!aNumber) return a < b;
        const std::wstring x = WithoutLeadingZeros(a);
        const std::wstring y = WithoutLeadingZeros(b);
        if (x.size() != y.size()) return x.size() < y.size();
        return x != y ? x < y : a < b;
    }

private:
    static bool IsNumber(const std::wstring& name) {
        return !name.empty() && std::all_of(name.begin(), name.end(),
                                            [](wchar_t c) { return c >= L'0' && c <= L'9'; });
    }
    static std::wstring WithoutLeadingZeros(const std::wstring& digits) {
        const auto first = digits.find_first_not_of(L'0');
        return first == std::wstring::npos ? L"0" : digits.substr(first);
    }
};

}  // namespace mdl
