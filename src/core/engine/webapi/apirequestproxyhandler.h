#pragma once

#include <CivetServer.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace mdl {
class IHttpManager;
class IHttpRequest;
}  // namespace mdl
namespace mdl::qmxapi {
class IApiRequest;
class IApiRequestQueue;
}  // namespace mdl::qmxapi
namespace mdl::notifchannel {
class INotificationChannelManager;
}
namespace mdl::webserver {
class IHttpServer;
}

namespace sdk::rest {

// "/api/httpproxy/request": a local page hands the client a request for the server; the client
// sends it through a queue of its own, answers at once with the request's id and pushes the
// server's answer later as an "httpResponse" event. Only addresses `allowed` passes are sent, so
// a page cannot make the client reach other hosts with it. POST only; the requests, the queue
// and the id counter live on the GUI thread.
class ApiRequestProxyHandler final : public CivetHandler {
public:
    using UrlCheck = std::function<bool(const std::wstring& url)>;

    ApiRequestProxyHandler(std::weak_ptr<mdl::webserver::IHttpServer> server,
                           std::weak_ptr<mdl::IHttpManager> http, UrlCheck allowed,
                           mdl::notifchannel::INotificationChannelManager& channels);
    ~ApiRequestProxyHandler() override;

    bool handlePost(CivetServer* civet, mg_connection* conn) override;

private:
    struct Reply {
        int status;
        std::string json;
    };

    Reply Send(const std::string& document);
    void OnCompleted(const std::shared_ptr<mdl::qmxapi::IApiRequest>& request, long status,
                     long transferCode, const std::shared_ptr<mdl::IHttpRequest>& exchange);

    std::weak_ptr<mdl::webserver::IHttpServer> server_;
    UrlCheck allowed_;
    mdl::notifchannel::INotificationChannelManager& channels_;
    std::shared_ptr<mdl::qmxapi::IApiRequestQueue> queue_;
    std::map<std::string, std::shared_ptr<mdl::qmxapi::IApiRequest>> pending_;
};

}  // namespace sdk::rest
