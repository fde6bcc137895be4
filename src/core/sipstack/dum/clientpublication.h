#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "sipstack/dum/baseusage.h"
#include "sipstack/dum/handle.h"

namespace sip {

class ClientPublicationHandler;
class Contents;
class SipMessage;
class UserProfile;

// One publication of event state (RFC 3903): sends the PUBLISH made by
// DialogUsageManager::makePublication, keeps the entity tag of each 2xx as the request's
// SIP-If-Match (4.1), refreshes before the state expires (4.3), sends new state on update
// (4.4) and removes it on end (4.5). A 412 (the server lost the state) publishes the whole
// state again without SIP-If-Match once; a 423 asks again with the server's Min-Expires once.
// Failures that may pass are retried as the handler decides, each retry waiting at least twice
// as long as the one before; a permanent failure (403, 489 and every other final failure)
// ends the publication and is reported. One PUBLISH is under way at a time; what is asked
// meanwhile goes after it.
//
// The request object is shared with the application, which may read it (SIP-If-Match) at any
// time. Owned by its dialog set; used on the usage manager's thread, whose loop runs the
// timers.
class ClientPublication : public BaseUsage {
public:
    // Refreshes are sent this share of the granted expiry after a 2xx.
    static constexpr unsigned kRefreshPercent = 90;
    // The first back-off when the handler asks to retry at once.
    static constexpr unsigned kFirstBackoffSeconds = 5;
    // No retry waits longer than this.
    static constexpr unsigned kMaxBackoffSeconds = 1800;

    ClientPublication(DialogUsageManager& dum, DialogSet& dialogSet,
                      std::shared_ptr<SipMessage> request, ClientPublicationHandler& handler);
    ~ClientPublication() override;

    ClientPublicationHandle getHandle();
    // The PUBLISH as last sent; SIP-If-Match holds the entity tag of the last 2xx.
    const SipMessage& getPublish() const { return *mRequest; }
    const std::string& getEventType() const;

    // Publishes new state (`body`, which is copied) under the current entity tag.
    void update(const Contents* body);
    // Asks the server to keep the state `expires` seconds more (0: as asked so far).
    void refresh(unsigned expires = 0);
    // Removes the state (PUBLISH with Expires 0); onRemove follows. With `immediate` nothing is
    // sent: the publication ends at once and the server keeps the state until it expires.
    void end(bool immediate);
    void end() override { end(false); }

    // For the dialog set.
    void send();
    SipMessage& getRequest() { return *mRequest; }
    void dispatch(const SipMessage& response);

private:
    enum class Next { None, Refresh, Update, Remove };

    void sendNow();
    void sendNext();
    void onSuccessResponse(const SipMessage& response);
    bool retry(const SipMessage& response);
    void fail(const SipMessage& response);
    void startTimer(unsigned seconds);
    void stopTimer();

    std::shared_ptr<SipMessage> mRequest;
    ClientPublicationHandler& mHandler;
    // The body of the next update, while it waits for the PUBLISH under way.
    std::unique_ptr<Contents> mNextBody;
    Next mNext = Next::None;
    unsigned mRequestedExpires = 0;
    unsigned mBackoff = 0;
    bool mPending = false;
    bool mRemoving = false;
    bool mRetried412 = false;
    bool mRetriedMinExpires = false;
    bool mEnded = false;
    // Whether the timer runs for a refresh rather than a retry.
    bool mRetryIsRefresh = false;
    std::uint64_t mTimer = 0;
};

}  // namespace sip
