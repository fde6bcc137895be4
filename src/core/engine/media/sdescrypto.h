#pragma once

#include <optional>
#include <string>

namespace sip {
class SdpMedium;
}

namespace mdl {

// SDES crypto attributes (RFC 4568, inline keys only) as a call's SDP work writes and reads
// them: "<tag> <suite> inline:<base64 of 30 bytes of key material>", with no lifetime, MKI or
// session parameters written, and any "|lifetime|MKI" after a key ignored when read.

// 16 bytes of master key and 14 of master salt from the system's random source; none when the
// source fails (then no crypto is offered, and a call that requires SRTP fails).
std::optional<std::string> GenerateRandomKeyMaterial();

void AddCryptoAttribute(sip::SdpMedium& medium, const std::string& tag, const std::string& suite,
                        const std::string& keyMaterial);
bool HasCryptoAttribute(const sip::SdpMedium& medium);
// The medium has a crypto attribute and the first one carries an inline key.
bool HasInlineCryptoKey(const sip::SdpMedium& medium);
// Both without crypto attributes, or the same values in any order.
bool CryptoAttributesEqual(const sip::SdpMedium& a, const sip::SdpMedium& b);
// The key text (after "inline:", up to any "|") and the tag of the first crypto attribute that
// names `suite`; "" when none does.
std::string GetCryptoKey(const std::string& suite, const sip::SdpMedium& medium);
std::string GetCryptoTag(const std::string& suite, const sip::SdpMedium& medium);
// The key material of a key text: exactly 40 base64 characters giving 30 bytes; none otherwise.
std::optional<std::string> DecodeCryptoKey(const std::string& keyText);
// `text` (an SDP body or a SIP message) with every inline key replaced, for logs.
std::string RedactCryptoKeys(std::string text);

}  // namespace mdl
