#pragma once

#include <string>

namespace mdl::qmxapi {

// Where an account's per-user REST services send their requests: the user setting
// "/server/address" and the provisioned domain and user id, each read anew on every call (empty
// when missing). The API ticket is not handed out here: requests get it from the account's
// ticket manager through their queue, which gives it only to the server's own origins.
class IApiAccess {
public:
    virtual ~IApiAccess() = default;

    virtual std::wstring GetServerAddress() = 0;
    virtual std::wstring GetDomain() = 0;
    virtual std::wstring GetUserId() = 0;
};

}  // namespace mdl::qmxapi
