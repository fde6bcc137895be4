#pragma once

#include <string>
#include <vector>

#include "engine/http/urlorigin.h"

namespace mdl {

class ISettingsManager;

// The https origins that are the server's own, the only ones that may receive the account's
// secrets (credentials, API tickets, the device activation ticket): those of the configured
// server address and of the device activation record (IsServerOrigin), and those of the service
// addresses named by a provisioned configuration that came from one of them over TLS with the
// server's certificate checked, since a split deployment keeps its ticket and REST APIs on other
// hosts. Addresses learnt anywhere else (presence documents, vCards, chat, redirections) never
// qualify, nor does plain http. Owned by the account; GUI thread.
class ServerOrigins {
public:
    // `settings` must outlive this object.
    explicit ServerOrigins(const ISettingsManager& settings);
    ServerOrigins(const ServerOrigins&) = delete;
    ServerOrigins& operator=(const ServerOrigins&) = delete;

    // Whether `url` may carry the account's secrets.
    bool Contains(const std::wstring& url) const;

    // The https origins of `addresses`, named by the configuration downloaded from
    // `configurationUrl`, replace those taken before; nothing is taken unless that download was
    // made over https to the server's own origin with certificates checked. They count only while
    // the configured server stays the one they came from.
    void Provision(const std::wstring& configurationUrl, bool certificatesChecked,
                   const std::vector<std::wstring>& addresses);

private:
    const ISettingsManager& settings_;
    std::wstring provisionedBy_;
    std::vector<UrlOrigin> provisioned_;
};

}  // namespace mdl
