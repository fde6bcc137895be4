#pragma once

#include <string>
#include <vector>

#include "calls/externalapplicationexpression.h"

namespace mdl {

// The placeholders a launch URI may hold, in the order of a new application's rules.
inline constexpr const wchar_t* kCallingName = L"$CALLINGNAME";
inline constexpr const wchar_t* kCallingNumber = L"$CALLINGNUMBER";
inline constexpr const wchar_t* kMetaText = L"$METATEXT";
inline constexpr const wchar_t* kTransferredBy = L"$TRANSFERREDBY";

// One of the user's external applications: a URI template opened with a call's data, under a
// description that names it. Plain value.
struct ExternalApplication {
    std::wstring launchUri;
    std::wstring description;
    bool autoLaunch = false;
    bool showShortcut = true;
    std::vector<ExternalApplicationExpression> expressions{{kCallingName, L"", L""},
                                                           {kCallingNumber, L"", L""},
                                                           {kMetaText, L"", L""},
                                                           {kTransferredBy, L"", L""}};

    bool operator==(const ExternalApplication&) const = default;
};

}  // namespace mdl
