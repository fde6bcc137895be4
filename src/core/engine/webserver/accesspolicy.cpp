/*
 * Decides whether a request may reach the local server. Check tests the Host, then the Origin,
 * then the key, and the first failure gives the verdict. Origins are compared in one normalized
 * form, which SetOrigins applies to the allowed list and IsAllowedOrigin to what a browser sends.
 * The key and port are fixed at construction; the origin list alone changes and is guarded by the
 * mutex.
 */
#include "engine/webserver/accesspolicy.h"

#include <algorithm>
#include <cctype>

namespace mdl::webserver {

namespace {

// The characters go in as unsigned char because std::tolower is undefined for negative values.
std::string Lower(std::string text) {
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Compares every byte whatever the first difference, so the time taken tells nothing of the key.
bool SameKey(const std::string& expected, const std::string& given) {
    // The length difference is noted up front: with "ab" expected and "abc" given, all compared
    // bytes match, yet diff starts at 1 and the key fails.
    unsigned char diff = expected.size() == given.size() ? 0 : 1;
    for (std::size_t i = 0; i < expected.size(); ++i)
        diff |= static_cast<unsigned char>(expected[i] ^ (i < given.size() ? given[i] : 0));
    return diff == 0;
}

bool NeedsKey(const AccessPolicy::Request& request) {
    if (request.preflight) return false;
    // The slash matters: "/api/x" needs the key, "/apix" does not count as API.
    return request.webSocket || request.path == "/api" || request.path.starts_with("/api/");
}

}  // namespace

AccessPolicy::AccessPolicy(std::string key, std::uint16_t port,
                           const std::vector<std::string>& origins)
    : key_(std::move(key)), port_(port) {
    SetOrigins(origins);
}

std::string AccessPolicy::NormalizeOrigin(const std::string& url) {
    const auto scheme = url.find("://");
    if (scheme == std::string::npos || scheme == 0) return {};
    const auto end = url.find_first_of("/?#", scheme + 3);
    const auto authority =
        url.substr(scheme + 3, end == std::string::npos ? end : end - scheme - 3);
    if (authority.empty() || authority.find('@') != std::string::npos) return {};
    return Lower(url.substr(0, scheme + 3) + authority);
}

void AccessPolicy::SetOrigins(const std::vector<std::string>& origins) {
    // The server's own two origins are part of the list even when none are configured.
    std::vector<std::string> normalized{"http://127.0.0.1:" + std::to_string(port_),
                                        "http://localhost:" + std::to_string(port_)};
    for (const auto& origin : origins) {
        if (auto n = NormalizeOrigin(origin); !n.empty()) normalized.push_back(std::move(n));
    }
    std::lock_guard lock(mutex_);
    origins_ = std::move(normalized);
}

bool AccessPolicy::IsAllowedOrigin(const std::string& origin) const {
    // A browser sends the bare origin; anything with a path or user part is no origin at all.
    const auto normalized = NormalizeOrigin(origin);
    if (normalized.empty() || normalized != Lower(origin)) return false;
    std::lock_guard lock(mutex_);
    return std::ranges::find(origins_, normalized) != origins_.end();
}

bool AccessPolicy::IsOwnHost(const std::string& host) const {
    const auto port = ":" + std::to_string(port_);
    const auto lower = Lower(host);
    // The port is required: for port 8080, "LOCALHOST:8080" passes and a bare "localhost" does
    // not.
    return lower == "127.0.0.1" + port || lower == "localhost" + port;
}

AccessPolicy::Verdict AccessPolicy::Check(const Request& request) const {
    // A missing Host is refused, whereas a missing Origin passes, as programs other than browsers
    // send none.
    if (!request.host || !IsOwnHost(*request.host)) return {403, "host not allowed"};
    if (request.origin && !IsAllowedOrigin(*request.origin)) return {403, "origin not allowed"};
    if (NeedsKey(request) && (!request.key || !SameKey(key_, *request.key)))
        return {401, "key required"};
    return {};
}

}  // namespace mdl::webserver
