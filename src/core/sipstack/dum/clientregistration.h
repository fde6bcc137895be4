#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "sipstack/dum/baseusage.h"
#include "sipstack/dum/handle.h"
#include "sipstack/message/nameaddr.h"
#include "sipstack/transport/flowkey.h"

namespace sip {

class ClientRegistrationHandler;
class SipMessage;
class UserProfile;

// One registration of this agent's contact with a registrar (RFC 3261 10, RFC 5626 outbound,
// RFC 5627 GRUU): sends the REGISTER made by DialogUsageManager::makeRegistration, retries once
// with the registrar's Min-Expires after 423, refreshes before the binding expires, takes the
// public GRUU of a 2xx into the profile, pins the profile's requests to the flow it registered
// over, and removes its binding on request. Owned by its dialog set; used on the usage
// manager's thread, whose event loop runs the refresh timer.
class ClientRegistration : public BaseUsage {
public:
    // Refreshes are sent this share of the granted expiry after a 2xx (RFC 3261 10.2.4).
    static constexpr unsigned kRefreshPercent = 90;

    ClientRegistration(DialogUsageManager& dum, DialogSet& dialogSet,
                       std::shared_ptr<SipMessage> request, std::shared_ptr<UserProfile> profile,
                       ClientRegistrationHandler* handler);
    ~ClientRegistration() override;

    ClientRegistrationHandle getHandle();
    // The REGISTER as last sent.
    SipMessage& getRequest() { return *mRequest; }
    // This agent's own contacts: as the registrar last confirmed them, or as sent before that.
    const std::vector<NameAddr>& myContacts() const { return mMyContacts; }
    // The expiry granted by the last 2xx, in seconds (0 before one).
    unsigned expires() const { return mExpires; }
    // The flow the last 2xx came over (0 before one).
    FlowKey flow() const { return mFlow; }

    // Sends the REGISTER again now, or once the one under way has its final response (RFC 3261
    // 10.2: one REGISTER at a time); `expires` 0 keeps the expiry asked for so far.
    void requestRefresh(unsigned expires = 0);
    // Sends the REGISTER with expiry 0 for the own contacts (after the one under way, as above);
    // onRemoved follows. With
    // `stopRegisteringWhenDone` false the registration stays and may be refreshed again.
    void removeMyBindings(bool stopRegisteringWhenDone = true);
    // Ends the registration at once without telling the registrar (it keeps the binding until
    // it expires).
    void end() override;

    // The first REGISTER.
    void send();
    // A response to the latest REGISTER, after the dialog set answered challenges.
    void dispatch(const SipMessage& response, FlowKey receivedOn);
    // A connection closed.
    void flowTerminated(FlowKey flow);

private:
    enum class Deferred { None, Refresh, Remove };

    void resend();
    void sendRefresh();
    void sendRemoval();
    void runDeferred();
    void handleFinal(const SipMessage& response, FlowKey receivedOn);
    void onSuccessResponse(const SipMessage& response, FlowKey receivedOn);
    // Keeps `flow` alive instead of the flow kept so far (0: none).
    void keepAlive(FlowKey flow, bool supportsOutbound);
    bool retryWithMinExpires(const SipMessage& response);
    bool retryAfterNoAnswer(const SipMessage& response, FlowKey receivedOn);
    void fail(const SipMessage& response);
    // The granted expiry of our contact in a 2xx, or the asked one when the 2xx does not say.
    unsigned grantedExpires(const SipMessage& response);
    // Takes our contact from a 2xx (its GRUUs into the profile) and its expires parameter, if any.
    std::optional<unsigned> ownContactExpires(const SipMessage& response);
    // Whether `contact` of the 2xx `response` is this registration's own binding.
    bool isOwnContact(const NameAddr& contact, const SipMessage& response) const;
    // Refreshes the kRefreshPercent share of `seconds` from now; 0 refreshes never.
    void scheduleRefresh(unsigned seconds);
    // Sends the REGISTER again after `delay`.
    void startTimer(std::chrono::milliseconds delay);
    void stopTimer();

    std::shared_ptr<SipMessage> mRequest;
    std::shared_ptr<UserProfile> mProfile;
    ClientRegistrationHandler* mHandler;
    std::vector<NameAddr> mMyContacts;
    unsigned mRequestedExpires = 0;
    unsigned mExpires = 0;
    FlowKey mFlow = 0;
    // The flow this registration keeps alive through the usage manager's keep-alive manager.
    FlowKey mKeepAliveFlow = 0;
    bool mRemoving = false;
    // A REGISTER is under way (sent, no final response yet).
    bool mPending = false;
    Deferred mDeferred = Deferred::None;
    bool mStopWhenRemoved = true;
    bool mRetriedMinExpires = false;
    bool mEnded = false;
    std::uint64_t mTimer = 0;
};

}  // namespace sip
