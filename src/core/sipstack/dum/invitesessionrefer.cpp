// REFER on an invite session, both ways (RFC 3515): the implicit "refer" subscription through
// which the referred party reports what became of the request.
#include <algorithm>
#include <memory>
#include <string>

#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "sipstack/dum/clientsubscription.h"
#include "sipstack/dum/clientsubscriptionhandler.h"
#include "sipstack/dum/dialog.h"
#include "sipstack/dum/dialogset.h"
#include "sipstack/dum/dialogusagemanager.h"
#include "sipstack/dum/invitesession.h"
#include "sipstack/dum/invitesessionhandler.h"
#include "sipstack/dum/serversubscription.h"
#include "sipstack/dum/serversubscriptionhandler.h"
#include "sipstack/dum/usageuseexception.h"
#include "sipstack/message/parseexception.h"
#include "sipstack/message/sipchars.h"
#include "sipstack/message/sipmessage.h"

namespace sip {
namespace {

orlisk::LogChannel g_inviteSessionReferChannel(L"sipdum");

// The subscription's duration when neither the REFER's Expires nor the handler gives one
// (RFC 3515 leaves it to the notifier).
constexpr std::uint32_t kDefaultReferExpires = 600;

// Notify nobody; stand in when the application added no "refer" handler.
ServerSubscriptionHandler& SilentServerHandler() {
    static ServerSubscriptionHandler handler;
    return handler;
}

ClientSubscriptionHandler& SilentClientHandler() {
    static ClientSubscriptionHandler handler;
    return handler;
}

// Whether the REFER names a target that parses (RFC 3515 2.4.1); any scheme will do, but a
// SIP URI needs its host.
bool HasUsableReferTo(const SipMessage& refer) {
    if (!refer.exists(h_ReferTo)) {
        return false;
    }
    try {
        const Uri& target = refer.header(h_ReferTo).uri();
        return !target.scheme().empty() && (!target.isSip() || !target.host().empty());
    } catch (const ParseException&) {
        return false;
    }
}

const ExtensionHeader& ReferSubHeader() {
    static const ExtensionHeader header("Refer-Sub");
    return header;
}

// RFC 4488 4: "Refer-Sub: false" asks for no implicit subscription; any other value keeps it.
bool AsksForNoSubscription(const SipMessage& refer) {
    const auto& values = refer.header(ReferSubHeader());
    return !values.empty() && chars::IEquals(values.front().value(), "false");
}

}  // namespace

void InviteSession::onRefer(const SipMessage& refer) {
    if (!HasUsableReferTo(refer)) {
        ORLISK_LOG(g_inviteSessionReferChannel, orlisk::sev::info)
            << L"REFER without a usable Refer-To, answered 400";
        respond(refer, 400);
        return;
    }
    if (AsksForNoSubscription(refer)) {
        onReferNoSub(refer);
        return;
    }
    ServerSubscriptionHandler* registered = mDum.getServerSubscriptionHandler("refer");
    ServerSubscriptionHandler& handler =
        registered != nullptr ? *registered : SilentServerHandler();
    std::uint32_t expires = kDefaultReferExpires;
    if (refer.exists(h_Expires)) {
        expires = refer.header(h_Expires).value();
    } else if (handler.hasDefaultExpires()) {
        expires = handler.getDefaultExpires();
    }
    // RFC 3515 2.4.6: the subscription is told apart by the REFER's CSeq.
    ServerSubscription& subscription =
        mDialogSet.addServerSubscription(std::make_unique<ServerSubscription>(
            mDum, mDialogSet, mDialog, handler, refer, "refer",
            std::to_string(refer.header(h_CSeq).sequence()), expires));
    ServerSubscriptionHandle handle = subscription.getHandle();
    handler.onNewSubscriptionFromRefer(handle, refer);
    mHandler.onRefer(getSessionHandle(), handle, refer);
    if (!handle.isValid() || handle->isTerminated()) {
        return;
    }
    if (handle->hasPendingRequest()) {
        ORLISK_LOG(g_inviteSessionReferChannel, orlisk::sev::info)
            << L"REFER left unanswered, declined";
        handle->send(handle->reject(603));
    }
}

void InviteSession::refer(const NameAddr& target, bool subscribe) {
    if (!isConnected()) {
        refuse("refer");
    }
    auto request = makeRequest(REFER);
    request->header(h_ReferTo) = target;
    request->header(h_ReferredBy) = NameAddr(mDialog.getLocalNameAddr().uri());
    // REFER refreshes the target like INVITE (RFC 3515 2.4.1): it carries this agent's Contact.
    addContact(*request);
    if (!subscribe) {
        request->addHeaderText("Refer-Sub", "false");
    }
    mSentRefers.push_back(SentRefer{request->header(h_CSeq).sequence(), subscribe, false});
    send(*request);
}

void InviteSession::refer(const NameAddr& target, InviteSessionHandle sessionToReplace,
                          bool subscribe) {
    if (!isConnected()) {
        refuse("refer");
    }
    if (!sessionToReplace.isValid() || sessionToReplace->isTerminated()) {
        refuse("refer with Replaces of an ended session");
    }
    // RFC 3891 3: to-tag is the tag of the party that will receive the INVITE (the replaced
    // call's peer), from-tag this agent's own tag in that dialog.
    const DialogId& replaced = sessionToReplace->getDialogId();
    CallID replaces;
    replaces.value() = replaced.getCallId();
    replaces.param(p_toTag) = replaced.getRemoteTag();
    replaces.param(p_fromTag) = replaced.getLocalTag();
    std::string text;
    replaces.encode(text);
    NameAddr referTo(target);
    referTo.uri().embedded().remove(h_Replaces);
    referTo.uri().embedded().addHeaderText("Replaces", text);
    refer(referTo, subscribe);
}

void InviteSession::onReferNoSub(const SipMessage& refer) {
    mRemoteReferNoSub = std::make_unique<SipMessage>(refer);
    mHandler.onReferNoSub(getSessionHandle(), refer);
    if (mRemoteReferNoSub) {
        ORLISK_LOG(g_inviteSessionReferChannel, orlisk::sev::info)
            << L"REFER without subscription left unanswered, "
               L"declined";
        answerReferNoSub(603);
    }
}

void InviteSession::acceptReferNoSub(int statusCode) {
    if (statusCode < 200 || statusCode >= 300) {
        throw UsageUseException("acceptReferNoSub: " + std::to_string(statusCode) + " is no 2xx");
    }
    answerReferNoSub(statusCode);
}

void InviteSession::rejectReferNoSub(int statusCode) {
    if (statusCode < 300 || statusCode > 699) {
        throw UsageUseException("rejectReferNoSub: " + std::to_string(statusCode) +
                                " is no failure");
    }
    answerReferNoSub(statusCode);
}

void InviteSession::answerReferNoSub(int statusCode) {
    if (!mRemoteReferNoSub) {
        refuse("answering REFER without subscription");
    }
    std::unique_ptr<SipMessage> refer = std::move(mRemoteReferNoSub);
    auto response = makeResponse(*refer, statusCode);
    if (statusCode < 300) {
        // RFC 4488 4: the 2xx says that no subscription was made.
        response->addHeaderText(ReferSubHeader().getName(), "false");
    }
    send(*response);
}

void InviteSession::onReferResponse(const SipMessage& response) {
    const int code = response.header(h_StatusLine).statusCode();
    const std::uint32_t cseq = response.header(h_CSeq).sequence();
    auto sent = std::find_if(mSentRefers.begin(), mSentRefers.end(),
                             [cseq](const SentRefer& r) { return r.cseq == cseq; });
    if (code < 200 || sent == mSentRefers.end() || sent->answered) {
        return;
    }
    const std::string id = std::to_string(cseq);
    if (code >= 300) {
        // Reported, never sent again: a peer that keeps failing is not hammered.
        mSentRefers.erase(sent);
        mHandler.onReferRejected(getSessionHandle(), response);
        return;
    }
    ClientSubscription* subscription =
        mDialogSet.findClientSubscription(mDialog.getId().getRemoteTag(), "refer", id);
    if (!sent->subscribe || subscription != nullptr) {
        mSentRefers.erase(sent);
    } else {
        sent->answered = true;
    }
    mHandler.onReferAccepted(getSessionHandle(),
                             subscription ? subscription->getHandle() : ClientSubscriptionHandle(),
                             response);
}

bool InviteSession::dispatchReferNotify(const SipMessage& notify) {
    if (!notify.exists(h_Event) || notify.header(h_Event).value() != "refer") {
        return false;
    }
    // RFC 3515 2.4.6: the id is the REFER's CSeq; the NOTIFYs of the first REFER may omit it.
    const std::string& idParam = notify.header(h_Event).param(p_id);
    auto sent = std::find_if(mSentRefers.begin(), mSentRefers.end(), [&](const SentRefer& r) {
        return r.subscribe &&
               (idParam.empty() ? &r == &mSentRefers.front() : std::to_string(r.cseq) == idParam);
    });
    if (sent == mSentRefers.end()) {
        return false;
    }
    if (sent->answered) {
        mSentRefers.erase(sent);
    } else {
        // The NOTIFY overtook the 2xx; the REFER stays known until the 2xx comes.
        sent->subscribe = false;
    }
    ClientSubscriptionHandler* registered = mDum.getClientSubscriptionHandler("refer");
    ClientSubscriptionHandler& handler =
        registered != nullptr ? *registered : SilentClientHandler();
    ClientSubscription& subscription = mDialogSet.addClientSubscription(
        std::make_unique<ClientSubscription>(mDum, mDialogSet, mDialog, handler, "refer", idParam));
    ClientSubscriptionHandle handle = subscription.getHandle();
    handler.onNewSubscription(handle, notify);
    if (handle.isValid()) {
        handle->dispatchNotify(notify);
    }
    return true;
}

}  // namespace sip
