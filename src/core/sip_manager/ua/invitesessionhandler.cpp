#include "sip_manager/ua/invitesessionhandler.h"

#include <exception>
#include <memory>
#include <string>

#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/textconversion.h"
#include "sip_manager/ua/inviteappdialogset.h"
#include "sip_manager/ua/isipengine.h"
#include "sip_manager/ua/session.h"
#include "sip_manager/ua/sessionfactory.h"
#include "sipstack/dum/clientinvitesession.h"
#include "sipstack/dum/dialogusagemanager.h"
#include "sipstack/dum/serverinvitesession.h"
#include "sipstack/dum/serversubscription.h"
#include "sipstack/dum/userprofile.h"
#include "sipstack/message/baseexception.h"
#include "sipstack/message/parseexception.h"
#include "sipstack/message/sipmessage.h"

namespace mdl {
namespace {

orlisk::LogChannel g_inviteSessionHandlerChannel(L"session");

// Finds the session of the usage's dialog set and runs `call` on it; logs `name`'s entry text
// (unless empty) and, without a session, its no-session text. False when there is no session.
template <class Handle, class Call>
bool Forward(Handle& handle, const wchar_t* name, const std::wstring& entry, Call call) {
    if (!entry.empty()) {
        ORLISK_LOG(g_inviteSessionHandlerChannel, orlisk::sev::info)
            << L"InviteSessionHandler::" << name << entry;
    }
    Session* session = InviteAppDialogSet::SessionOf(handle->getAppDialogSet());
    if (session == nullptr) {
        ORLISK_LOG(g_inviteSessionHandlerChannel, orlisk::sev::info)
            << L"InviteSessionHandler::" << name << L", can't find relevant session.";
        return false;
    }
    call(*session);
    return true;
}

// Listeners of the session's media signals belong to the media layer, whose failures (the
// voice engine's among them) are any std::exception; they drop the event instead of reaching
// the usage manager.
template <class Call>
void DropOnMediaError(const wchar_t* name, Call call) {
    try {
        call();
    } catch (const std::exception& e) {
        ORLISK_LOG(g_inviteSessionHandlerChannel, orlisk::sev::error)
            << L"InviteSessionHandler::" << name << L". Got exception, " << e.what();
    }
}

}  // namespace

InviteSessionHandler::InviteSessionHandler(SessionFactory& factory, sip::DialogUsageManager* dum)
    : factory_(factory), dum_(dum) {}

void InviteSessionHandler::onNewSession(sip::ServerInviteSessionHandle handle, OfferAnswerType,
                                        const sip::SipMessage& invite) {
    try {
        if (invite.exists(sip::h_Join)) {
            ReplaceOrJoin(handle, invite, true);
            return;
        }
        if (invite.exists(sip::h_Replaces)) {
            ReplaceOrJoin(handle, invite, false);
            return;
        }
    } catch (const sip::ParseException& e) {
        ORLISK_LOG(g_inviteSessionHandlerChannel, orlisk::sev::info)
            << L"InviteSessionHandler::onNewSession, malformed Replaces or Join: " << e.what();
        handle->reject(400);
        return;
    }
    auto* set = dynamic_cast<InviteAppDialogSet*>(handle->getAppDialogSet().get());
    if (set == nullptr) {
        ORLISK_LOG(g_inviteSessionHandlerChannel, orlisk::sev::error)
            << L"InviteSessionHandler::onNewSession, the INVITE has no call dialog set";
        handle->reject(500);
        return;
    }
    std::shared_ptr<Session> session = factory_.CreateIncoming(set, handle, invite);
    set->SetSession(session);
    // The dialog set took the profile of the account the request URI names, if one lives.
    std::shared_ptr<sip::UserProfile> profile = set->getUserProfile();
    if (!profile || set->GetEngine().FindUserProfile(invite) != profile) {
        ORLISK_LOG(g_inviteSessionHandlerChannel, orlisk::sev::info)
            << L"InviteSessionHandler::onNewSession, no account for the INVITE, rejected";
        handle->reject(404);
        return;
    }
    factory_.FireNewSession(invite, session);
}

void InviteSessionHandler::ReplaceOrJoin(sip::ServerInviteSessionHandle handle,
                                         const sip::SipMessage& invite, bool join) {
    const sip::CallID& names = join ? invite.header(sip::h_Join) : invite.header(sip::h_Replaces);
    sip::InviteSessionHandle found = dum_->findInviteSession(names).first;
    const bool suitable = found.isValid() && (found->isConnected() || (!join && found->isEarly()));
    Session* existing =
        suitable ? InviteAppDialogSet::SessionOf(found->getAppDialogSet()) : nullptr;
    auto* set = dynamic_cast<InviteAppDialogSet*>(handle->getAppDialogSet().get());
    if (existing == nullptr || set == nullptr) {
        ORLISK_LOG(g_inviteSessionHandlerChannel, orlisk::sev::info)
            << L"InviteSessionHandler::ReplaceOrJoin, " << (join ? L"Join" : L"Replaces")
            << L" names no call, rejected";
        handle->reject(481);
        return;
    }
    std::shared_ptr<Session> session = factory_.CreateIncoming(set, handle, invite);
    set->SetSession(session);
    existing->OnReplaced(session, invite, join);
}

void InviteSessionHandler::onNewSession(sip::ClientInviteSessionHandle handle, OfferAnswerType type,
                                        const sip::SipMessage& response) {
    const std::wstring entry =
        L", request URI: " + orlisk::Utf8ToWideString(handle->remoteTarget().uri().toString());
    if (Forward(handle, L"onNewSession", entry,
                [&](Session& s) { s.OnNewSession(handle, type, response); })) {
        return;
    }
    ORLISK_LOG(g_inviteSessionHandlerChannel, orlisk::sev::info)
        << L"InviteSessionHandler::onNewSession, Ending ClientInviteSession or appdialogset";
    if (handle->isEarly()) {
        handle->getAppDialogSet()->end();
    } else {
        handle->end();
    }
}

void InviteSessionHandler::onFailure(sip::ClientInviteSessionHandle handle,
                                     const sip::SipMessage& response) {
    Forward(handle, L"onFailure", L".", [&](Session& s) { s.OnFailure(handle, response); });
}

void InviteSessionHandler::onEarlyMedia(sip::ClientInviteSessionHandle handle,
                                        const sip::SipMessage& response,
                                        const sip::SdpContents& sdp) {
    Forward(handle, L"onEarlyMedia", L".",
            [&](Session& s) { s.OnEarlyMedia(handle, response, sdp); });
}

void InviteSessionHandler::onProvisional(sip::ClientInviteSessionHandle handle,
                                         const sip::SipMessage& response) {
    Forward(handle, L"onProvisional", L".", [&](Session& s) { s.OnProvisional(handle, response); });
}

void InviteSessionHandler::onConnected(sip::InviteSessionHandle handle,
                                       const sip::SipMessage& ack) {
    Forward(handle, L"onConnected", L".", [&](Session& s) {
        try {
            s.OnIncomingConnected(handle, ack);
        } catch (const std::exception& e) {
            ORLISK_LOG(g_inviteSessionHandlerChannel, orlisk::sev::error)
                << L"InviteSessionHandler::onConnected. Got exception, " << e.what();
            try {
                s.End();
            } catch (const std::exception&) {
                // The call is being torn down already; nothing more to do about it.
            }
        }
    });
}

void InviteSessionHandler::onConnected(sip::ClientInviteSessionHandle handle,
                                       const sip::SipMessage& response) {
    Forward(handle, L"onConnected", L"-----",
            [&](Session& s) { s.OnOutgoingConnected(handle, response); });
}

void InviteSessionHandler::onStaleCallTimeout(sip::ClientInviteSessionHandle handle) {
    Forward(handle, L"onStaleCallTimeout", L".", [](Session& s) { s.End(); });
}

void InviteSessionHandler::onTerminated(sip::InviteSessionHandle handle, TerminatedReason reason,
                                        const sip::SipMessage* message) {
    Forward(handle, L"onTerminated", L". reason: " + std::to_wstring(static_cast<int>(reason)),
            [&](Session& s) { s.OnTerminated(handle, reason, message); });
}

void InviteSessionHandler::onRedirected(sip::ClientInviteSessionHandle handle,
                                        const sip::SipMessage& response) {
    Forward(handle, L"onRedirected", L"-----",
            [&](Session& s) { s.onRedirected(handle, response); });
}

void InviteSessionHandler::onReadyToSend(sip::InviteSessionHandle handle,
                                         sip::SipMessage& message) {
    if (message.isRequest() && message.method() == sip::REFER) {
        // The transfer names the account, whatever the dialog's From says.
        std::shared_ptr<sip::UserProfile> profile = handle->getAppDialogSet()->getUserProfile();
        if (profile) {
            const sip::NameAddr& from = profile->getDefaultFrom();
            if (message.exists(sip::h_ReferredBy)) {
                message.header(sip::h_ReferredBy) = from;
            }
            message.header(sip::h_From).displayName() = from.displayName();
        }
    }
    Forward(handle, L"onReadyToSend", L"", [&](Session& s) { s.OnReadyToSend(handle, message); });
}

void InviteSessionHandler::onAnswer(sip::InviteSessionHandle handle, const sip::SipMessage& message,
                                    const sip::SdpContents& sdp) {
    Forward(handle, L"onAnswer", L".", [&](Session& s) {
        DropOnMediaError(L"onAnswer", [&] { s.OnAnswer(handle, message, sdp); });
    });
}

void InviteSessionHandler::onOffer(sip::InviteSessionHandle handle, const sip::SipMessage& message,
                                   const sip::SdpContents& sdp) {
    const bool found = Forward(handle, L"onOffer", L"", [&](Session& s) {
        try {
            s.OnOffer(handle, message, sdp);
        } catch (const sip::BaseException& e) {
            ORLISK_LOG(g_inviteSessionHandlerChannel, orlisk::sev::error)
                << L"InviteSessionHandler::onOffer. Got Exception, " << e.what();
            handle->reject(400);
        } catch (const std::exception& e) {
            ORLISK_LOG(g_inviteSessionHandlerChannel, orlisk::sev::error)
                << L"InviteSessionHandler::onOffer. Got exception, " << e.what();
            handle->reject(500);
        }
    });
    if (!found) {
        handle->reject(481);
    }
}

void InviteSessionHandler::onRemoteSdpChanged(sip::InviteSessionHandle handle,
                                              const sip::SipMessage& message,
                                              const sip::SdpContents& sdp) {
    Forward(handle, L"onRemoteSdpChanged", L".", [&](Session& s) {
        DropOnMediaError(L"onRemoteSdpChanged",
                         [&] { s.OnRemoteSdpChanged(handle, message, sdp); });
    });
}

void InviteSessionHandler::onOfferRequired(sip::InviteSessionHandle handle,
                                           const sip::SipMessage& message) {
    Forward(handle, L"onOfferRequired", L".",
            [&](Session& s) { s.OnOfferRequired(handle, message); });
}

void InviteSessionHandler::onOfferRejected(sip::InviteSessionHandle handle,
                                           const sip::SipMessage* response) {
    Forward(handle, L"onOfferRejected", L".",
            [&](Session& s) { s.OnOfferRejected(handle, response); });
}

void InviteSessionHandler::onInfo(sip::InviteSessionHandle handle, const sip::SipMessage& info) {
    Forward(handle, L"onInfo", L".", [&](Session& s) { s.OnInfo(handle, info); });
}

void InviteSessionHandler::onInfoSuccess(sip::InviteSessionHandle handle,
                                         const sip::SipMessage& response) {
    Forward(handle, L"onInfoSuccess", L".", [&](Session& s) { s.OnInfoSuccess(handle, response); });
}

void InviteSessionHandler::onInfoFailure(sip::InviteSessionHandle handle,
                                         const sip::SipMessage& message) {
    Forward(handle, L"onInfoFailure", L".", [&](Session& s) { s.OnInfoFailure(handle, message); });
}

void InviteSessionHandler::onRefer(sip::InviteSessionHandle handle,
                                   sip::ServerSubscriptionHandle subscription,
                                   const sip::SipMessage& refer) {
    if (!Forward(handle, L"onRefer", L".",
                 [&](Session& s) { s.OnRefer(handle, subscription, refer); }) &&
        subscription.isValid() && subscription->hasPendingRequest()) {
        subscription->send(subscription->reject(481));
    }
}

void InviteSessionHandler::onReferRejected(sip::InviteSessionHandle handle,
                                           const sip::SipMessage& response) {
    Forward(handle, L"onReferRejected", L".",
            [&](Session& s) { s.OnReferRejected(handle, response); });
}

void InviteSessionHandler::onReferAccepted(sip::InviteSessionHandle handle,
                                           sip::ClientSubscriptionHandle subscription,
                                           const sip::SipMessage& response) {
    Forward(handle, L"onReferAccepted", L".",
            [&](Session& s) { s.OnReferAccepted(handle, subscription, response); });
}

void InviteSessionHandler::onSessionExpired(sip::InviteSessionHandle) {
    ORLISK_LOG(g_inviteSessionHandlerChannel, orlisk::sev::trace)
        << L"InviteSessionHandler::onSessionExpired";
}

void InviteSessionHandler::onFlowTerminated(sip::InviteSessionHandle) {
    ORLISK_LOG(g_inviteSessionHandlerChannel, orlisk::sev::trace)
        << L"InviteSessionHandler::onFlowTerminated";
}

void InviteSessionHandler::onReferNoSub(sip::InviteSessionHandle, const sip::SipMessage&) {
    ORLISK_LOG(g_inviteSessionHandlerChannel, orlisk::sev::trace)
        << L"InviteSessionHandler::onReferNoSub";
}

void InviteSessionHandler::onForkDestroyed(sip::ClientInviteSessionHandle) {}

}  // namespace mdl
