#include "engine/http/serverorigins.h"

#include <algorithm>

#include "engine/http/serverorigin.h"
#include "engine/http/urlmasking.h"
#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"

namespace mdl {

namespace {

orlisk::LogChannel g_serverOriginsChannel(L"httpmanager");

}  // namespace

ServerOrigins::ServerOrigins(const ISettingsManager& settings) : settings_(settings) {}

bool ServerOrigins::Contains(const std::wstring& url) const {
    if (IsServerOrigin(settings_, url)) return true;
    if (provisioned_.empty() || !IsServerOrigin(settings_, provisionedBy_)) return false;
    const auto origin = UrlOrigin::Parse(url);
    return origin && origin->scheme == "https" &&
           std::find(provisioned_.begin(), provisioned_.end(), *origin) != provisioned_.end();
}

void ServerOrigins::Provision(const std::wstring& configurationUrl, bool certificatesChecked,
                              const std::vector<std::wstring>& addresses) {
    provisioned_.clear();
    provisionedBy_.clear();
    if (!certificatesChecked || !IsServerOrigin(settings_, configurationUrl)) {
        ORLISK_LOG(g_serverOriginsChannel, orlisk::sev::warning)
            << "the configuration's addresses are not the server's own: it came from "
            << MaskUrlSecrets(configurationUrl)
            << (certificatesChecked ? "" : " without a certificate check");
        return;
    }
    for (const auto& address : addresses) {
        const auto origin = UrlOrigin::Parse(address);
        if (!origin || origin->scheme != "https") continue;
        if (std::find(provisioned_.begin(), provisioned_.end(), *origin) == provisioned_.end()) {
            provisioned_.push_back(*origin);
        }
    }
    provisionedBy_ = configurationUrl;
}

}  // namespace mdl
