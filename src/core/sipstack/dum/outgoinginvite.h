#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>

namespace sip {

class ClientInviteSession;
class DialogSet;
class DialogUsageManager;
class InviteSessionHandler;
class SipMessage;

// The INVITE a dialog set sent, until its final response: it makes one ClientInviteSession per
// fork that answers with a To tag, hands each fork its responses, sends the CANCEL when the
// call is abandoned (RFC 3261 9.1), hangs up forks that answer after the first (13.2.2.4), and
// reports the failure of the INVITE to every fork still early. Owned by its dialog set; used on
// the usage manager's thread, whose event loop runs the CANCEL time-out.
class OutgoingInvite {
public:
    static constexpr int kMaxRedirects = 3;

    OutgoingInvite(DialogUsageManager& dum, DialogSet& dialogSet,
                   std::shared_ptr<SipMessage> invite, InviteSessionHandler& handler);
    OutgoingInvite(const OutgoingInvite&) = delete;
    OutgoingInvite& operator=(const OutgoingInvite&) = delete;
    ~OutgoingInvite();

    // The INVITE as last sent (a challenge makes it go again with credentials).
    SipMessage& getRequest() { return *mInvite; }
    // No final response yet.
    bool isPending() const { return !mFinal; }

    void send();
    // A response to the INVITE or to its CANCEL, after challenges were answered.
    void dispatch(const SipMessage& response);
    // Abandons the call: CANCEL now when a provisional response came, otherwise as soon as one
    // comes (RFC 3261 9.1). A 2xx that crosses the CANCEL is acknowledged and hung up.
    void cancel();

private:
    void onProvisional(const SipMessage& response);
    void onSuccess(const SipMessage& response);
    void onFailure(const SipMessage& response);
    // After 3xx (RFC 3261 8.1.3.4): the INVITE goes to the first Contact not tried yet, at most
    // kMaxRedirects times for one call.
    bool followRedirect(const SipMessage& response);
    // After 422 (RFC 4028 7.4): the INVITE goes again, once, with the interval the peer wants.
    bool retryWithLongerInterval(const SipMessage& response);
    // The session of the response's fork, made (and announced when `announce`) if new.
    ClientInviteSession& sessionFor(const SipMessage& response, bool announce);
    void sendCancel();
    void onCancelTimeout();
    void stopCancelTimer();
    void onStaleCall();
    void stopStaleTimer();

    DialogUsageManager& mDum;
    DialogSet& mDialogSet;
    std::shared_ptr<SipMessage> mInvite;
    InviteSessionHandler& mHandler;
    bool mProvisionalSeen = false;
    bool mCancelWanted = false;
    bool mCancelSent = false;
    bool mFinal = false;
    bool mRetriedInterval = false;
    // The Request-URIs tried so far, so that redirections cannot loop.
    std::set<std::string> mTargets;
    std::string mAnsweredTag;
    std::uint64_t mCancelTimer = 0;
    std::uint64_t mStaleTimer = 0;
};

}  // namespace sip
