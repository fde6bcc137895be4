#pragma once

#include <memory>
#include <optional>
#include <string>

#include "sip_manager/ua/ipublishuac.h"
#include "sipstack/dum/clientpublicationhandler.h"

namespace sip {
class DialogUsageManager;
}

namespace mdl {

class Publication;

// The PUBLISH client: makes publications and their usages, and, as the usage manager's client
// publication handler of "presence", routes every callback to its publication through the
// publication's dialog set. Made once by the user agent. GUI thread.
class PublishUac : public IPublishUac, public sip::ClientPublicationHandler {
public:
    explicit PublishUac(sip::DialogUsageManager& dum);
    ~PublishUac() override;
    PublishUac(const PublishUac&) = delete;
    PublishUac& operator=(const PublishUac&) = delete;

    std::shared_ptr<IPublicationUsage> Publish(
        const sip::NameAddr& target, std::shared_ptr<sip::UserProfile> profile,
        const sip::Contents& body, const std::wstring& event, int expiry,
        const std::optional<std::string>& sipIfMatch) override;
    // A new publication with `old`'s data, under its current entity tag.
    std::shared_ptr<Publication> Republish(const Publication& old);

    void onSuccess(sip::ClientPublicationHandle handle, const sip::SipMessage& response) override;
    void onRemove(sip::ClientPublicationHandle handle, const sip::SipMessage& response) override;
    void onFailure(sip::ClientPublicationHandle handle, const sip::SipMessage& response) override;
    int onRequestRetry(sip::ClientPublicationHandle handle, int retrySeconds,
                       const sip::SipMessage& response) override;

private:
    std::shared_ptr<Publication> Send(const sip::NameAddr& target,
                                      std::shared_ptr<sip::UserProfile> profile,
                                      const sip::Contents& body, const std::wstring& event,
                                      int expiry, const std::optional<std::string>& sipIfMatch);

    sip::DialogUsageManager* dum_;
};

}  // namespace mdl
