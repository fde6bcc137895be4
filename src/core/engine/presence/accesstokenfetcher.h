#pragma once

#include <memory>
#include <string>

#include <boost/signals2/signal.hpp>

#include "engine/core/imoxtra.h"

namespace mdl {
class IHttpRequest;
}

namespace mdl::qmxapi {
class IApiAccess;
class IApiRequest;
class IApiRequestQueue;
}  // namespace mdl::qmxapi

namespace mdl::moxtra {

// One fetch of the collaboration credentials and then the access token over
// "{server}/api/collaboration/{domain}/{user}/credentials" and ".../accessToken", with the
// CONTACT ticket added by the queue. Only a 2xx answer counts, for either request. Reports once
// through its signal. GUI thread.
class AccessTokenFetcher final : public std::enable_shared_from_this<AccessTokenFetcher> {
public:
    using Signal =
        boost::signals2::signal<void(std::shared_ptr<AccessTokenFetcher>, const IMoxtra::Result&)>;

    AccessTokenFetcher(std::weak_ptr<qmxapi::IApiAccess> access,
                       std::shared_ptr<qmxapi::IApiRequestQueue> queue);
    AccessTokenFetcher(const AccessTokenFetcher&) = delete;
    AccessTokenFetcher& operator=(const AccessTokenFetcher&) = delete;

    boost::signals2::connection ConnectResult(const Signal::slot_type& slot) {
        return signal_.connect(slot);
    }
    void Start();

    // The credentials and token readers; none for a body that does not read in full.
    static std::optional<Credentials> ReadCredentials(const std::string& utf8Json);
    static std::optional<AccessToken> ReadAccessToken(const std::string& utf8Json);

private:
    enum class Step { Credentials, AccessToken };

    void Request(Step step);
    void OnAnswer(Step step, long status, long transfer,
                  const std::shared_ptr<IHttpRequest>& httpRequest);
    void Report();

    std::weak_ptr<qmxapi::IApiAccess> access_;
    std::shared_ptr<qmxapi::IApiRequestQueue> queue_;
    std::shared_ptr<qmxapi::IApiRequest> request_;
    IMoxtra::Result result_;
    Signal signal_;
};

}  // namespace mdl::moxtra
