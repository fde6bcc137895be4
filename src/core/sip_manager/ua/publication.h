#pragma once

#include <memory>
#include <optional>
#include <string>

#include <boost/signals2/signal.hpp>

#include "sip_manager/ua/istoppableusage.h"
#include "sipstack/dum/handle.h"
#include "sipstack/message/nameaddr.h"

namespace sip {
class Contents;
class SipMessage;
class UserProfile;
}  // namespace sip

namespace mdl {

class AsyncExec;
class PublishUac;

// One PUBLISH usage of the stack (RFC 3903): what it takes to publish the same state again
// (target, profile, body, event, expiry), the stack's handle, the request the stack shares with
// it (whose SIP-If-Match is the entity tag of the published state), and signals for its end,
// its successes and a finished stop. Made by PublishUac, owned by its usage; the dialog set
// holds only a weak pointer. GUI thread.
class Publication : public IStoppableUsage {
public:
    Publication(PublishUac& client, const sip::NameAddr& target,
                std::shared_ptr<sip::UserProfile> profile, const sip::Contents& body,
                const std::wstring& event, int expiry);
    ~Publication() override;
    Publication(const Publication&) = delete;
    Publication& operator=(const Publication&) = delete;

    // Removes the state (PUBLISH with Expires 0) and fires the stopped signal with its answer;
    // without a stack usage on the next tick.
    void Stop() override;
    // Ends the stack's usage at once without a message; fires nothing.
    void ForceStop() override;
    boost::signals2::connection ConnectOnStopped(StoppedSlot slot) override;
    // The status code of the failure that ended the publication, 0 when it was removed.
    boost::signals2::connection ConnectOnTerminated(std::function<void(long)> slot);
    // A PUBLISH of this publication got a 2xx.
    boost::signals2::connection ConnectOnPublished(std::function<void()> slot);

    // Publishes `body` under the current entity tag; ignored while stopping. Before the first
    // PUBLISH is answered there is no entity tag yet: the last such body goes out once it is.
    // The body kept for publishing again is not changed.
    void Update(const sip::Contents& body);
    // The entity tag of the published state; none once it was removed.
    std::optional<std::string> GetSipIfMatch() const;

    void SetHandle(sip::ClientPublicationHandle handle) { handle_ = handle; }
    void SetRequest(std::shared_ptr<sip::SipMessage> request) { request_ = std::move(request); }
    PublishUac& GetClient() const { return client_; }
    const sip::NameAddr& GetTarget() const { return target_; }
    std::shared_ptr<sip::UserProfile> GetUserProfile() const { return profile_; }
    const sip::Contents& GetBody() const { return *body_; }
    const std::wstring& GetEvent() const { return event_; }
    int GetExpiry() const { return expiry_; }

    // The stack's callbacks, passed on by the client.
    void OnSuccess();
    void OnFailure(const sip::SipMessage& response);
    void OnRemove();
    int OnRequestRetry(int retrySeconds);

private:
    void FireOnStopped();
    std::string Aor() const;

    boost::signals2::signal<void(long)> terminatedSignal_;
    boost::signals2::signal<void(IStoppableUsage&)> stoppedSignal_;
    boost::signals2::signal<void()> publishedSignal_;
    std::unique_ptr<AsyncExec> stopTimer_;
    bool stopping_ = false;
    bool stopped_ = false;
    sip::ClientPublicationHandle handle_;
    const std::wstring event_;
    const sip::NameAddr target_;
    const int expiry_;
    std::unique_ptr<sip::Contents> body_;
    // The state set while no PUBLISH had been answered yet.
    std::unique_ptr<sip::Contents> next_;
    std::shared_ptr<sip::SipMessage> request_;
    std::shared_ptr<sip::UserProfile> profile_;
    PublishUac& client_;
};

}  // namespace mdl
