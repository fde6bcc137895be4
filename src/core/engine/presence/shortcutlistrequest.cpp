#include "engine/presence/shortcutlistrequest.h"

#include "engine/http/ihttprequest.h"
#include "engine/rest/iapirequest.h"

namespace mdl::presence {

ShortcutListRequest::ShortcutListRequest(ShortcutManager& manager,
                                         std::shared_ptr<qmxapi::IApiRequest> request)
    : ShortcutRequest(manager), manager_(manager), request_(std::move(request)) {
    // The request lives in the manager's list until it delivers, so `this` outlives the slot.
    request_->ConnectOnCompleted([this](std::shared_ptr<qmxapi::IApiRequest>&, long status, long,
                                        std::shared_ptr<IHttpRequest> httpRequest) {
        auto [delivered, list] = manager_.OnListAnswered(
            status, httpRequest ? httpRequest->GetResponseBody() : std::string());
        Deliver(delivered, std::move(list));
    });
}

void ShortcutListRequest::Execute() { request_->Get(); }

}  // namespace mdl::presence
