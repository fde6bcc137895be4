#pragma once

#include <memory>
#include <string>

namespace mdl {
class HttpManager;
}

namespace mdl::rsmfsm {

// One configuration request of the remote settings manager: whose configuration, from where
// (the address with its query parameters) and through which HTTP manager. Plain value.
struct ConfigRequest {
    std::wstring user;
    std::wstring password;
    std::wstring url;
    std::shared_ptr<HttpManager> httpManager;
};

}  // namespace mdl::rsmfsm
