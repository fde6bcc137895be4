#pragma once

#include <optional>
#include <string>

#include "engine/core/availability.h"

namespace mdl {
class IRemoteSettings;
}

namespace mdl::presence {

// The end text that stands for "until the next working day" rather than a time.
inline constexpr const wchar_t* kUntilNextWorkingDay = L"untilnextworkingday";

// What a set-presence PUT says about a user. An absent field leaves its element out; the end
// text is an ISO UTC time, kUntilNextWorkingDay or empty for none.
struct OwnPresenceFields {
    std::optional<std::wstring> activity;
    Availability availability = Availability::None;
    std::wstring endText;
    std::optional<std::wstring> role;
    std::optional<std::wstring> note;
};

// The UTF-8 `presence` document of the contact-information API, without XML declaration or
// white space: `activity` (id, expiration "nextworkingday", "never" or the end text, and
// `available` unless None), then `note` and `role`. Only "<", ">" and "&" are escaped.
std::string WritePresenceXml(const OwnPresenceFields& fields);

// The set-presence address of `owner` (a user address such as "alice@example.com"):
// {server base}/api/contacts/info/{domain}/{owner}/presence?t={ticket}&forcePremappedDiversion=..
// The server base falls back to `serverAddress`. Path segments and query values are escaped.
std::wstring BuildPresenceUrl(const IRemoteSettings& settings, const std::wstring& serverAddress,
                              const std::wstring& owner, const std::wstring& ticket,
                              bool forcePremappedDiversion);

}  // namespace mdl::presence
