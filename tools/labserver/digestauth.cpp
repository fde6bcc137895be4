#include "digestauth.h"

#include <map>

#include "crypto.h"

namespace labserver {
namespace {

// The parameters of a Digest Authorization header: name=value or name="value", comma
// separated; empty when the scheme is another one.
std::map<std::string, std::string> Parameters(const std::string& header) {
    std::map<std::string, std::string> parameters;
    const std::string scheme = "Digest ";
    if (header.rfind(scheme, 0) != 0) return parameters;
    std::size_t at = scheme.size();
    while (at < header.size()) {
        while (at < header.size() && (header[at] == ' ' || header[at] == ',')) ++at;
        const std::size_t equals = header.find('=', at);
        if (equals == std::string::npos) break;
        const std::string name = header.substr(at, equals - at);
        std::string value;
        at = equals + 1;
        if (at < header.size() && header[at] == '"') {
            const std::size_t close = header.find('"', at + 1);
            if (close == std::string::npos) break;
            value = header.substr(at + 1, close - at - 1);
            at = close + 1;
        } else {
            const std::size_t comma = header.find(',', at);
            value = header.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
            at = comma == std::string::npos ? header.size() : comma;
        }
        parameters[name] = value;
    }
    return parameters;
}

}  // namespace

std::string DigestAuth::Challenge() {
    const std::string nonce = RandomHex(16);
    {
        std::lock_guard lock(mutex_);
        nonces_.insert(nonce);
    }
    return "Digest realm=\"" + seed_.domain + "\", qop=\"auth\", algorithm=MD5, nonce=\"" + nonce +
           "\"";
}

const SeedUser* DigestAuth::Authenticate(const HttpRequest& request) const {
    auto p = Parameters(request.Header("authorization"));
    if (p.empty() || p["realm"] != seed_.domain || p["qop"] != "auth" ||
        p["uri"] != request.target || (!p["algorithm"].empty() && p["algorithm"] != "MD5")) {
        return nullptr;
    }
    {
        std::lock_guard lock(mutex_);
        if (nonces_.count(p["nonce"]) == 0) return nullptr;
    }
    const SeedUser* user = seed_.FindLogin(p["username"]);
    if (!user) return nullptr;
    const std::string ha1 = Md5Hex(p["username"] + ":" + seed_.domain + ":" + user->password);
    const std::string ha2 = Md5Hex(request.method + ":" + p["uri"]);
    const std::string expected =
        Md5Hex(ha1 + ":" + p["nonce"] + ":" + p["nc"] + ":" + p["cnonce"] + ":auth:" + ha2);
    return ConstantTimeEquals(expected, p["response"]) ? user : nullptr;
}

}  // namespace labserver
