#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "sipstack/message/uri.h"

namespace sip {

// The settings every request a profile is used for shares: User-Agent, default expiry times,
// keep-alive intervals and the outbound proxy. Base of UserProfile and MasterProfile. Held by
// shared pointer by the usage manager and the dialog sets that use it; read on the thread that
// processes the usage manager.
class Profile {
public:
    enum class SessionTimerMode {
        PreferLocalRefreshes,
        PreferRemoteRefreshes,
        PreferCallerRefreshes,
        PreferCalleeRefreshes
    };

    Profile() = default;
    Profile(const Profile&) = default;
    Profile& operator=(const Profile&) = default;
    virtual ~Profile() = default;

    void setUserAgent(std::string userAgent) { mUserAgent = std::move(userAgent); }
    const std::string& getUserAgent() const { return mUserAgent; }
    bool hasUserAgent() const { return !mUserAgent.empty(); }

    // Seconds.
    void setDefaultRegistrationTime(unsigned seconds) { mRegistrationTime = seconds; }
    unsigned getDefaultRegistrationTime() const { return mRegistrationTime; }
    void setDefaultSubscriptionTime(unsigned seconds) { mSubscriptionTime = seconds; }
    unsigned getDefaultSubscriptionTime() const { return mSubscriptionTime; }
    void setDefaultPublicationTime(unsigned seconds) { mPublicationTime = seconds; }
    unsigned getDefaultPublicationTime() const { return mPublicationTime; }
    void setDefaultSessionTime(unsigned seconds) { mSessionTime = seconds; }
    unsigned getDefaultSessionTime() const { return mSessionTime; }
    void setDefaultSessionTimerMode(SessionTimerMode mode) { mSessionTimerMode = mode; }
    SessionTimerMode getDefaultSessionTimerMode() const { return mSessionTimerMode; }
    // Seconds an outgoing INVITE may go without a final response before the call is taken for
    // stale and cancelled; 0 never.
    void setDefaultStaleCallTime(unsigned seconds) { mStaleCallTime = seconds; }
    unsigned getDefaultStaleCallTime() const { return mStaleCallTime; }

    // CRLF keep-alive periods in seconds (RFC 5626 4.4.1); 0 switches keep-alives off.
    void setKeepAliveTimeForDatagram(unsigned seconds) { mKeepAliveDatagram = seconds; }
    unsigned getKeepAliveTimeForDatagram() const { return mKeepAliveDatagram; }
    void setKeepAliveTimeForStream(unsigned seconds) { mKeepAliveStream = seconds; }
    unsigned getKeepAliveTimeForStream() const { return mKeepAliveStream; }

    // Every out-of-dialog request goes to this URI first (as a loose Route).
    void setOutboundProxy(const Uri& uri) { mOutboundProxy = uri; }
    void unsetOutboundProxy() { mOutboundProxy.reset(); }
    bool hasOutboundProxy() const { return mOutboundProxy.has_value(); }
    const Uri& getOutboundProxy() const { return *mOutboundProxy; }

private:
    std::string mUserAgent;
    unsigned mRegistrationTime = 3600;
    unsigned mSubscriptionTime = 3600;
    unsigned mPublicationTime = 3600;
    unsigned mSessionTime = 1800;
    SessionTimerMode mSessionTimerMode = SessionTimerMode::PreferCalleeRefreshes;
    unsigned mStaleCallTime = 180;
    unsigned mKeepAliveDatagram = 0;
    unsigned mKeepAliveStream = 0;
    std::optional<Uri> mOutboundProxy;
};

}  // namespace sip
