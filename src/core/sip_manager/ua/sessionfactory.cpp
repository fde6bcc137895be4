#include "sip_manager/ua/sessionfactory.h"

#include <utility>

#include "sip_manager/ua/earlyringing.h"
#include "sip_manager/ua/inviteappdialogset.h"
#include "sip_manager/ua/session.h"
#include "sipstack/dum/dialogusagemanager.h"

namespace mdl {

SessionFactory::SessionFactory(ISipEngine& engine, sip::DialogUsageManager* dum)
    : engine_(engine), dum_(dum), earlyRinging_(std::make_shared<EarlyRinging>(engine_)) {
    dum_->setEarlyProvisionalHandler(earlyRinging_);
}

SessionFactory::~SessionFactory() {
    // Not through the usage manager: its owner may have destroyed it first.
    earlyRinging_->Disarm();
    signalNewSession_.disconnect_all_slots();
}

std::shared_ptr<Session> SessionFactory::CreateIncoming(InviteAppDialogSet* dialogSet,
                                                        sip::ServerInviteSessionHandle server,
                                                        const sip::SipMessage& invite) {
    auto session = std::make_shared<Session>(dum_, dialogSet->getUserProfile(), server, invite);
    session->SetAppDialogSet(dialogSet);
    return session;
}

std::shared_ptr<Session> SessionFactory::CreateOutgoing(const sip::NameAddr& target,
                                                        std::shared_ptr<sip::UserProfile> profile) {
    auto session = std::make_shared<Session>(dum_, std::move(profile), target);
    session->SetAppDialogSet(std::make_unique<InviteAppDialogSet>(engine_, *dum_, session));
    return session;
}

boost::signals2::connection SessionFactory::ConnectNewSession(NewSessionListener listener) {
    return signalNewSession_.connect(std::move(listener));
}

void SessionFactory::FireNewSession(const sip::SipMessage& invite,
                                    std::shared_ptr<Session> session) {
    signalNewSession_(invite, std::move(session));
}

}  // namespace mdl
