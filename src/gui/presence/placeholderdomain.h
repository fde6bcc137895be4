#pragma once

namespace gui {

// Stands in for the provisioned SIP domain before one is provisioned: a valid domain name that
// no server answers to.
inline constexpr wchar_t kPlaceholderDomain[] = L"unprovisioned.invalid";

}  // namespace gui
