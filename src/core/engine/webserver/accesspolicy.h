#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace mdl::webserver {

// Who may use the local web server: only requests addressed to our loopback name and port (a
// foreign Host means DNS rebinding), from no page or an allowed page's Origin, and, for the API
// and WebSockets, carrying the user's key. Thread-safe: the workers ask, the GUI thread updates
// the origins.
class AccessPolicy {
public:
    struct Request {
        std::string path;
        std::optional<std::string> host;
        std::optional<std::string> origin;
        std::optional<std::string> key;  // the key header, or a WebSocket handshake's "key" query
        bool webSocket = false;
        // A browser's CORS preflight, which never carries our headers.
        bool preflight = false;
    };

    // The status refusing the request and its reason, or 0 when it may go on.
    struct Verdict {
        int status = 0;
        std::string reason;
    };

    AccessPolicy(std::string key, std::uint16_t port, const std::vector<std::string>& origins);

    Verdict Check(const Request& request) const;
    // Whether a page at `origin` may read our replies; "scheme://host[:port]", any case.
    bool IsAllowedOrigin(const std::string& origin) const;
    void SetOrigins(const std::vector<std::string>& origins);

    // "scheme://host[:port]" of a URL, lower case; empty for anything else.
    static std::string NormalizeOrigin(const std::string& url);

private:
    bool IsOwnHost(const std::string& host) const;

    const std::string key_;
    const std::uint16_t port_;
    mutable std::mutex mutex_;
    std::vector<std::string> origins_;
};

}  // namespace mdl::webserver
