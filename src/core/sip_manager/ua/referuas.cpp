#include "sip_manager/ua/referuas.h"

#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "sip_manager/ua/inviteappdialogset.h"
#include "sip_manager/ua/session.h"
#include "sipstack/dum/serversubscription.h"
#include "sipstack/message/sipmessage.h"

namespace mdl {
namespace {

orlisk::LogChannel g_referUasChannel(L"session");

Session* SessionOf(sip::ServerSubscriptionHandle& handle) {
    return InviteAppDialogSet::SessionOf(handle->getAppDialogSet());
}

}  // namespace

ReferUas::ReferUas(std::uint32_t defaultExpires) : defaultExpires_(defaultExpires) {}

void ReferUas::onRefresh(sip::ServerSubscriptionHandle handle, const sip::SipMessage&) {
    Session* session = SessionOf(handle);
    if (session == nullptr || session->GetReferBody() == nullptr) {
        ORLISK_LOG(g_referUasChannel, orlisk::sev::info)
            << L"ReferUas::onRefresh, no progress to report, refresh rejected";
        handle->send(handle->reject(500));
        return;
    }
    handle->send(handle->accept(202));
    handle->send(handle->update(session->GetReferBody()));
}

void ReferUas::onTerminated(sip::ServerSubscriptionHandle handle) {
    if (Session* session = SessionOf(handle)) {
        session->SetReferBody(nullptr);
    }
}

void ReferUas::onReadyToSend(sip::ServerSubscriptionHandle handle, sip::SipMessage& message) {
    if (!message.isRequest()) {
        return;
    }
    if (Session* session = SessionOf(handle)) {
        session->SetReferBody(message.getContents());
    }
}

}  // namespace mdl
