#pragma once

#include <memory>
#include <string>

#include <boost/signals2/signal.hpp>

#include "engine/contactmanager/requestobject.h"

namespace mdl {
class IHttpManager;
class IHttpRequest;
}  // namespace mdl

namespace mdl::contact {

class DocumentObject;

// One buddy-list exchange: a plain HTTP exchange beside the manager's queue (the ticket is
// already in its URL). Any 2xx is success; the body is not read. Reports the status (0 when no
// answer came) with an empty document, once, then leaves the pending table. GUI thread.
class FavoriteRequest final : public RequestObject {
public:
    using Signal = boost::signals2::signal<void(long, std::shared_ptr<DocumentObject>)>;

    FavoriteRequest(IHttpManager& http, const std::wstring& url, std::wstring key,
                    Finished finished);

    void Delete() override;
    void Get() override;
    // Sent with a content type and no body.
    void Post(const std::string& body) override;

    boost::signals2::connection ConnectCompleted(const Signal::slot_type& slot) {
        return completed_.connect(slot);
    }

private:
    void OnSuccess(long status);
    void OnFailure(long transferCode, long status);
    void Report(long status);

    std::shared_ptr<IHttpRequest> exchange_;
    Signal completed_;
    boost::signals2::scoped_connection success_;
    boost::signals2::scoped_connection failure_;
};

}  // namespace mdl::contact
