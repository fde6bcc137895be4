#pragma once

#include <memory>

#include <boost/signals2/signal.hpp>

#include "sip_manager/ua/isessionfactory.h"

namespace sip {
class DialogUsageManager;
}

namespace mdl {

class EarlyRinging;
class ISipEngine;

// The session factory of one dialog usage manager. It owns nothing it makes: sessions go to
// the caller, and an outgoing session keeps its dialog set until its INVITE hands it to the
// usage manager. While it lives, the usage manager rings the INVITEs the engine lets ring early
// (EarlyRinging). Owned by the SIP user agent; used on the GUI thread.
class SessionFactory : public ISessionFactory {
public:
    SessionFactory(ISipEngine& engine, sip::DialogUsageManager* dum);
    ~SessionFactory() override;

    std::shared_ptr<Session> CreateIncoming(InviteAppDialogSet* dialogSet,
                                            sip::ServerInviteSessionHandle server,
                                            const sip::SipMessage& invite) override;
    std::shared_ptr<Session> CreateOutgoing(const sip::NameAddr& target,
                                            std::shared_ptr<sip::UserProfile> profile) override;
    boost::signals2::connection ConnectNewSession(NewSessionListener listener) override;

    // Announces a new incoming call to the listeners.
    void FireNewSession(const sip::SipMessage& invite, std::shared_ptr<Session> session);

private:
    ISipEngine& engine_;
    sip::DialogUsageManager* dum_;
    std::shared_ptr<EarlyRinging> earlyRinging_;
    boost::signals2::signal<void(const sip::SipMessage&, std::shared_ptr<Session>)>
        signalNewSession_;
};

}  // namespace mdl
