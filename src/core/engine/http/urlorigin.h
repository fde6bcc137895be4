#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace mdl {

// The origin of an http or https URL (RFC 6454 section 4): scheme and host in lower case, and the
// port, the scheme's default when the URL names none. A value type.
struct UrlOrigin {
    std::string scheme;
    std::string host;
    int port = 0;

    bool operator==(const UrlOrigin&) const = default;

    // Parses the URL's scheme and authority; nothing for any other scheme, a malformed authority,
    // or one that different URL parsers could read differently (several "@", a backslash, white
    // space or control characters), so that an origin check never approves what the transfer
    // would send elsewhere.
    static std::optional<UrlOrigin> Parse(std::wstring_view url);

    // The URL's scheme in lower case (RFC 3986 section 3.1: schemes compare case-insensitively),
    // empty when the URL does not start with one.
    static std::string Scheme(std::wstring_view url);
};

}  // namespace mdl
