#pragma once

#include <functional>
#include <memory>

#include "sipstack/dum/handle.h"

namespace boost::signals2 {
class connection;
}

namespace sip {
class NameAddr;
class SipMessage;
class UserProfile;
}  // namespace sip

namespace mdl {

class InviteAppDialogSet;
class Session;

// Where call sessions come into being, for both directions, and where the engine learns of a
// new incoming call. The SIP user agent owns the one factory; used on the GUI thread.
class ISessionFactory {
public:
    using NewSessionListener =
        std::function<void(const sip::SipMessage& invite, std::shared_ptr<Session> session)>;

    virtual ~ISessionFactory() = default;

    // The session of an incoming INVITE, bound to its dialog set; not announced yet.
    virtual std::shared_ptr<Session> CreateIncoming(InviteAppDialogSet* dialogSet,
                                                    sip::ServerInviteSessionHandle server,
                                                    const sip::SipMessage& invite) = 0;
    // A session for a call to `target`, with its dialog set; nothing is sent yet.
    virtual std::shared_ptr<Session> CreateOutgoing(const sip::NameAddr& target,
                                                    std::shared_ptr<sip::UserProfile> profile) = 0;
    // Told of every new incoming call (not of those that replace or join a call).
    virtual boost::signals2::connection ConnectNewSession(NewSessionListener listener) = 0;
};

}  // namespace mdl
