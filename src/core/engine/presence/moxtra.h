#pragma once

#include <memory>

#include <boost/signals2/signal.hpp>

#include "engine/core/imoxtra.h"

namespace mdl {
class IHttpManager;
class IUserTicketManager;
}  // namespace mdl

namespace mdl::qmxapi {
class IApiAccess;
class IApiRequestQueue;
}  // namespace mdl::qmxapi

namespace mdl::moxtra {

class AccessTokenFetcher;

// The account's collaboration credentials: each Fetch runs a new AccessTokenFetcher and keeps
// its outcome. Owned by the account; GUI thread.
class Moxtra final : public IMoxtra, public std::enable_shared_from_this<Moxtra> {
public:
    Moxtra(std::weak_ptr<qmxapi::IApiAccess> access,
           std::shared_ptr<qmxapi::IApiRequestQueue> queue);
    ~Moxtra() override;
    Moxtra(const Moxtra&) = delete;
    Moxtra& operator=(const Moxtra&) = delete;

    boost::signals2::connection ConnectResult(ResultSlot slot) override;
    bool IsFetching() const override { return fetcher_ != nullptr; }
    void Fetch() override;
    bool HasAccessToken() const override { return last_.accessToken.has_value(); }
    AccessToken GetAccessToken() const override {
        return last_.accessToken.value_or(AccessToken{});
    }
    bool HasCredentials() const override { return last_.credentials.has_value(); }
    Credentials GetCredentials() const override {
        return last_.credentials.value_or(Credentials{});
    }

private:
    void OnResult(const Result& result);

    std::weak_ptr<qmxapi::IApiAccess> access_;
    std::shared_ptr<qmxapi::IApiRequestQueue> queue_;
    std::shared_ptr<AccessTokenFetcher> fetcher_;
    boost::signals2::scoped_connection fetcherConnection_;
    boost::signals2::signal<void(std::shared_ptr<IMoxtra>, const Result&)> result_;
    Result last_;
};

// A service with its own queue, whose requests get the account's CONTACT ticket.
std::shared_ptr<Moxtra> CreateMoxtra(std::weak_ptr<IHttpManager> http,
                                     std::weak_ptr<qmxapi::IApiAccess> access,
                                     IUserTicketManager* tickets);

}  // namespace mdl::moxtra
