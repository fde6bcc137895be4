#pragma once

#include <functional>
#include <memory>
#include <string>

#include <boost/signals2/signal.hpp>

#include "engine/http/httprequest.h"
#include "engine/presence/ipresencemanager.h"

namespace mdl {
class IHttpAccount;
}

namespace mdl::presence {

// One exchange with the presence schedule API, its reply read into a PresenceDocument. Sent
// once; it raises its result, then tells its owner it is done (from inside the HTTP
// completion, so the owner may release it there). GUI thread.
class PresenceRequest {
public:
    using Done = std::function<void(PresenceRequest&)>;

    // `url` carries its query already.
    PresenceRequest(IHttpAccount& account, const std::wstring& url, Done done);
    PresenceRequest(const PresenceRequest&) = delete;
    PresenceRequest& operator=(const PresenceRequest&) = delete;

    boost::signals2::connection ConnectResult(IPresenceManager::Listener listener);

    void Get();
    void Delete();
    // `body` is UTF-8 XML.
    void Post(const std::string& body);
    void Put(const std::string& body);

private:
    void SetBody(const std::string& body);
    void OnSuccess(long status);
    void OnFailure(int transferCode, long status);
    bool Parse();
    void Finish(long status);

    std::shared_ptr<PresenceDocument> document_ = std::make_shared<PresenceDocument>();
    boost::signals2::signal<void(long, std::shared_ptr<PresenceDocument>)> result_;
    Done done_;
    HttpRequest<StoreMemPolicy> http_;
};

}  // namespace mdl::presence
