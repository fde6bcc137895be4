#include "sip_manager/ua/referuac.h"

#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "sip_manager/ua/inviteappdialogset.h"
#include "sip_manager/ua/session.h"
#include "sipstack/dum/clientsubscription.h"

namespace mdl {
namespace {

orlisk::LogChannel g_referUacChannel(L"session");

Session* SessionOf(sip::ClientSubscriptionHandle& handle, const wchar_t* callback) {
    Session* session = InviteAppDialogSet::SessionOf(handle->getAppDialogSet());
    if (session == nullptr) {
        ORLISK_LOG(g_referUacChannel, orlisk::sev::warning)
            << L"ReferUac::" << callback << L", can't find relevant session.";
    }
    return session;
}

}  // namespace

void ReferUac::onUpdatePending(sip::ClientSubscriptionHandle handle, const sip::SipMessage&, bool) {
    handle->acceptUpdate(200);
}

void ReferUac::onUpdateActive(sip::ClientSubscriptionHandle handle, const sip::SipMessage& notify,
                              bool outOfOrder) {
    if (Session* session = SessionOf(handle, L"onUpdateActive")) {
        session->OnReferUpdateActive(handle, notify, outOfOrder);
    }
    // A listener may have ended the subscription, which answers the NOTIFY itself.
    if (handle.isValid() && !handle->isTerminated()) {
        handle->acceptUpdate(200);
    }
}

void ReferUac::onUpdateExtension(sip::ClientSubscriptionHandle, const sip::SipMessage&, bool) {}

void ReferUac::onTerminated(sip::ClientSubscriptionHandle handle, const sip::SipMessage* message) {
    if (Session* session = SessionOf(handle, L"onTerminated")) {
        session->OnReferSubscriptionTerminated(handle, message);
    }
    if (handle.isValid()) {
        handle->end(true);
    }
}

void ReferUac::onNewSubscription(sip::ClientSubscriptionHandle handle,
                                 const sip::SipMessage& notify) {
    if (Session* session = SessionOf(handle, L"onNewSubscription")) {
        session->OnReferNewSubscription(handle, notify);
    }
}

}  // namespace mdl
