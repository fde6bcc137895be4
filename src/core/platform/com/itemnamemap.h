#pragma once

#include <optional>
#include <string>

namespace com {

// Where each item name of the contract lives on the session bus. The well-known name has an
// owner exactly while the publishing program runs.
struct BusAddress {
    std::string busName;
    std::string objectPath;
};

inline constexpr wchar_t kAppRemoteItemName[] =
    L"OrliskDialcraft-{4D2A4A16-C36E-42c4-8B2E-332ECD75DC35}";
inline constexpr wchar_t kOutlookLookupItemName[] =
    L"OrliskDialcraft-{AA5349AC-E37A-4489-B950-1DBB721903AA}";

// The address of an item name (exact, case-sensitive), or none for a name the contract lacks.
std::optional<BusAddress> BusAddressOf(const std::wstring& itemName);

}  // namespace com
