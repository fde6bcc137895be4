#include "engine/http/urlmasking.h"

#include <array>
#include <string_view>

#include "orliskutils/textconversion.h"

namespace mdl {

namespace {

constexpr std::array<std::string_view, 5> kSecretParameters = {"t", "ticket", "token", "password",
                                                               "pwd"};

bool IsSecret(std::string_view name) {
    for (auto secret : kSecretParameters) {
        if (name == secret) return true;
    }
    return false;
}

std::string MaskUserInfo(const std::string& url) {
    const std::size_t scheme = url.find("://");
    if (scheme == std::string::npos) return url;
    const std::size_t authorityStart = scheme + 3;
    const std::size_t authorityEnd = url.find_first_of("/?#", authorityStart);
    const std::size_t at =
        url.rfind('@', authorityEnd == std::string::npos ? url.size() : authorityEnd);
    if (at == std::string::npos || at < authorityStart) return url;
    const std::size_t colon = url.find(':', authorityStart);
    if (colon == std::string::npos || colon > at) return url;
    return url.substr(0, colon + 1) + "***" + url.substr(at);
}

}  // namespace

std::string MaskUrlSecrets(const std::string& url) {
    std::string masked = MaskUserInfo(url);
    const std::size_t query = masked.find('?');
    if (query == std::string::npos) return masked;
    const std::size_t fragment = masked.find('#', query);
    const std::size_t end = fragment == std::string::npos ? masked.size() : fragment;
    std::string out = masked.substr(0, query + 1);
    std::size_t pos = query + 1;
    while (pos <= end) {
        std::size_t next = masked.find('&', pos);
        if (next == std::string::npos || next > end) next = end;
        const std::string pair = masked.substr(pos, next - pos);
        const std::size_t eq = pair.find('=');
        out += (eq != std::string::npos && IsSecret(pair.substr(0, eq)))
                   ? pair.substr(0, eq + 1) + "***"
                   : pair;
        if (next < end) out += '&';
        pos = next + 1;
    }
    return out + masked.substr(end);
}

std::string MaskUrlSecrets(const std::wstring& url) {
    return MaskUrlSecrets(orlisk::ToNarrowString(url));
}

}  // namespace mdl
