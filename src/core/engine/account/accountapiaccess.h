#pragma once

#include <string>

#include "engine/rest/iapiaccess.h"

namespace mdl {

class IUserAccount;

// The REST access data of one account, read from its settings and its provisioned
// configuration at every call. Owned by the account, which hands it out weakly; GUI thread.
class AccountApiAccess final : public qmxapi::IApiAccess {
public:
    explicit AccountApiAccess(IUserAccount& account) : account_(account) {}

    std::wstring GetServerAddress() override;
    std::wstring GetDomain() override;
    std::wstring GetUserId() override;

private:
    IUserAccount& account_;
};

}  // namespace mdl
