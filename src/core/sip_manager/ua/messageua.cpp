#include "sip_manager/ua/messageua.h"

#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "sip_manager/ua/defaultappdialogset.h"
#include "sip_manager/ua/isipimaccounts.h"
#include "sipstack/dum/clientpagermessage.h"
#include "sipstack/dum/dialogusagemanager.h"
#include "sipstack/dum/serverpagermessage.h"
#include "sipstack/dum/userprofile.h"
#include "sipstack/message/contents.h"
#include "sipstack/message/sipmessage.h"

namespace mdl {
namespace {

orlisk::LogChannel g_messageUaChannel(L"sipmanager");

// The profile of the usage's dialog set; null when the set is gone.
template <class H>
std::shared_ptr<sip::UserProfile> ProfileOf(H handle) {
    if (!handle.isValid()) {
        return nullptr;
    }
    sip::AppDialogSetHandle set = handle->getAppDialogSet();
    return set.isValid() ? set->getUserProfile() : nullptr;
}

}  // namespace

MessageUa::MessageUa(sip::DialogUsageManager& dum, ISipEngine& engine, ISipImAccounts& accounts)
    : dum_(dum), engine_(engine), accounts_(accounts) {}

MessageUa::~MessageUa() = default;

sip::ClientPagerMessageHandle MessageUa::CreatePagerMessage(
    const sip::NameAddr& target, std::shared_ptr<sip::UserProfile> profile) {
    const sip::NameAddr replyTo(profile->hasPublicGruu() ? profile->getPublicGruu()
                                                         : profile->getDefaultFrom().uri());
    sip::ClientPagerMessageHandle handle = dum_.makePagerMessage(
        target, std::move(profile), std::make_unique<DefaultAppDialogSet>(engine_, dum_));
    handle->getMessageRequest().header(sip::h_ReplyTo) = replyTo;
    return handle;
}

void MessageUa::onSuccess(sip::ClientPagerMessageHandle handle, const sip::SipMessage& response) {
    if (auto service = accounts_.FindImManager(ProfileOf(handle))) {
        service->OnMessageDelivered(response.header(sip::h_To), response);
    }
}

void MessageUa::onFailure(sip::ClientPagerMessageHandle handle, const sip::SipMessage& response,
                          std::unique_ptr<sip::Contents> contents) {
    if (auto service = accounts_.FindImManager(ProfileOf(handle))) {
        service->OnMessageFailed(response.header(sip::h_To), response, std::move(contents));
    }
}

void MessageUa::onMessageArrived(sip::ServerPagerMessageHandle handle,
                                 const sip::SipMessage& message) {
    std::shared_ptr<sip::UserProfile> profile = ProfileOf(handle);
    std::shared_ptr<ISipImManager> service = profile ? accounts_.FindImManager(profile) : nullptr;
    if (!service) {
        ORLISK_LOG(g_messageUaChannel, orlisk::sev::info)
            << L"MessageUa::onMessageArrived, no account: 404";
        handle->send(handle->reject(404));
        return;
    }
    // The responder keeps the profile alive for as long as it may be called.
    service->OnIncomingMessage(
        [this, handle, profile](int code) { Respond(handle, *profile, code); }, message);
}

void MessageUa::Respond(sip::ServerPagerMessageHandle handle, const sip::UserProfile& profile,
                        int code) {
    if (!handle.isValid()) {
        ORLISK_LOG(g_messageUaChannel, orlisk::sev::info)
            << L"MessageUa::Respond, the MESSAGE is gone";
        return;
    }
    if (code / 100 == 2) {
        handle->send(handle->accept(code));
        return;
    }
    if (code < 300 || code > 699) {
        ORLISK_LOG(g_messageUaChannel, orlisk::sev::warning)
            << L"MessageUa::Respond, " << code << L" is no final answer: 500";
        code = 500;
    }
    std::shared_ptr<sip::SipMessage> rejection = handle->reject(code);
    if (code == 302) {
        // Points the sender at the account's address of record, where a new conversation starts.
        rejection->remove(sip::h_Contacts);
        rejection->header(sip::h_Contacts)
            .push_back(sip::NameAddr(profile.getDefaultFrom().uri().getAorAsUri()));
    }
    handle->send(rejection);
}

}  // namespace mdl
