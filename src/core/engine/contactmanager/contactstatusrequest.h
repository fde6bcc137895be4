#pragma once

#include <memory>
#include <string>

#include <boost/signals2/signal.hpp>

#include "engine/contacts/icontactstatusrequest.h"

namespace mdl {
class IHttpRequest;
}

namespace mdl::qmxapi {
class IApiRequest;
class IApiRequestQueue;
}  // namespace mdl::qmxapi

namespace mdl::contact {

class ContactStatusRequest final : public IContactStatusRequest,
                                   public std::enable_shared_from_this<ContactStatusRequest> {
public:
    // `queue` must outlive the request (the manager's queue outlives what the manager hands out
    // while the account lives).
    ContactStatusRequest(std::shared_ptr<qmxapi::IApiRequestQueue> queue, std::wstring id,
                         std::wstring url);

    void Get() override;
    void Set(const ContactStatus& status) override;
    std::wstring GetId() const override { return id_; }
    boost::signals2::connection ConnectGetCompleted(CompletedSlot slot) override;
    boost::signals2::connection ConnectSetCompleted(CompletedSlot slot) override;

    // The status a "contactAttributes" answer names; throws XMLSAX::ParseException for a body
    // that is not well-formed.
    static ContactStatus Parse(const std::string& body);

private:
    using Signal = boost::signals2::signal<void(const std::shared_ptr<IContactStatusRequest>&, long,
                                                long, const ContactStatus&)>;

    std::shared_ptr<qmxapi::IApiRequest> Start();
    void OnCompleted(const qmxapi::IApiRequest* request, long status, long transferCode,
                     const std::shared_ptr<IHttpRequest>& httpRequest);

    std::weak_ptr<qmxapi::IApiRequestQueue> queue_;
    std::wstring id_;
    std::wstring url_;
    ContactStatus lastSet_;
    std::shared_ptr<qmxapi::IApiRequest> pendingGet_;
    std::shared_ptr<qmxapi::IApiRequest> pendingSet_;
    Signal getCompleted_;
    Signal setCompleted_;
};

}  // namespace mdl::contact
