#include "engine/http/urlorigin.h"

#include <algorithm>
#include <cctype>

#include "orliskutils/textconversion.h"

namespace mdl {

namespace {

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    return text;
}

bool IsUnambiguous(std::string_view authority) {
    if (std::count(authority.begin(), authority.end(), '@') > 1) return false;
    return std::none_of(authority.begin(), authority.end(),
                        [](unsigned char c) { return c <= 0x20 || c == 0x7f || c == '\\'; });
}

// "digits" within 1..65535, or nothing.
std::optional<int> ParsePort(std::string_view text) {
    if (text.empty() || text.size() > 5) return std::nullopt;
    if (!std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); }))
        return std::nullopt;
    const int port = std::stoi(std::string(text));
    if (port < 1 || port > 65535) return std::nullopt;
    return port;
}

// Host and port of "host[:port]" or "[v6]:port", the port defaulting to `defaultPort`.
std::optional<std::pair<std::string, int>> SplitHostPort(std::string_view hostPort,
                                                         int defaultPort) {
    std::string_view host = hostPort;
    std::string_view port;
    if (hostPort.starts_with('[')) {
        const auto close = hostPort.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = hostPort.substr(0, close + 1);
        const auto rest = hostPort.substr(close + 1);
        if (!rest.empty() && !rest.starts_with(':')) return std::nullopt;
        if (!rest.empty()) port = rest.substr(1);
    } else if (const auto colon = hostPort.find(':'); colon != std::string_view::npos) {
        host = hostPort.substr(0, colon);
        port = hostPort.substr(colon + 1);
    }
    if (host.empty()) return std::nullopt;
    if (port.empty()) return std::pair{Lower(std::string(host)), defaultPort};
    const auto number = ParsePort(port);
    if (!number) return std::nullopt;
    return std::pair{Lower(std::string(host)), *number};
}

}  // namespace

std::string UrlOrigin::Scheme(std::wstring_view url) {
    const auto colon = url.find(L':');
    if (colon == std::wstring_view::npos || colon == 0) return {};
    const auto isAlpha = [](wchar_t c) {
        return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
    };
    const auto isSchemeChar = [&](wchar_t c) {
        return isAlpha(c) || (c >= L'0' && c <= L'9') || c == L'+' || c == L'-' || c == L'.';
    };
    const auto scheme = url.substr(0, colon);
    if (!isAlpha(scheme.front()) || !std::all_of(scheme.begin(), scheme.end(), isSchemeChar))
        return {};
    return Lower(orlisk::ToNarrowString(std::wstring(scheme)));
}

std::optional<UrlOrigin> UrlOrigin::Parse(std::wstring_view url) {
    const std::string scheme = Scheme(url);
    if (scheme != "https" && scheme != "http") return std::nullopt;
    const std::string text = orlisk::ToNarrowString(url);
    if (text.compare(scheme.size(), 3, "://") != 0) return std::nullopt;
    const auto start = scheme.size() + 3;
    const auto end = text.find_first_of("/?#", start);
    std::string_view authority =
        std::string_view(text).substr(start, end == std::string::npos ? end : end - start);
    if (!IsUnambiguous(authority)) return std::nullopt;
    if (const auto at = authority.find('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    const auto hostPort = SplitHostPort(authority, scheme == "https" ? 443 : 80);
    if (!hostPort) return std::nullopt;
    return UrlOrigin{scheme, hostPort->first, hostPort->second};
}

}  // namespace mdl
