#pragma once

#include <memory>
#include <string>

namespace mdl {

class HttpManager;
class ISettingsManager;
class ServerOrigins;

// The account as the HTTP layer sees it when a request is sent on its behalf: where requests go
// and what authenticates them. The user account implements it; used on the GUI thread, and the
// pointers it hands out stay valid for the account's whole life.
class IHttpAccount {
public:
    virtual ~IHttpAccount() = default;

    // The HTTP manager of the account's engine.
    virtual std::shared_ptr<HttpManager> GetHttpManager() = 0;
    // The account's settings store (server address, activation ticket, credentials); never null.
    virtual ISettingsManager* GetSettingsManager() = 0;
    // The user address of the account's provisioned configuration; empty when it has none.
    virtual std::wstring GetProvisionedUserAddress() = 0;
    // Where the account's credentials and tickets may go.
    virtual const ServerOrigins& GetServerOrigins() = 0;
};

}  // namespace mdl
