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
#include "sipstack/message/sipmessage.h"

namespace sip {
namespace {

orlisk::LogChannel channel(L"sipdum");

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

}  // namespace

void InviteSession::onRefer(const SipMessage& refer) {
    if (!HasUsableReferTo(refer)) {
        ORLISK_LOG(channel, orlisk::sev::info) << L"REFER without a usable Refer-To, answered 400";
        respond(refer, 400);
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
        ORLISK_LOG(channel, orlisk::sev::info) << L"REFER left unanswered, declined";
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
