// REFER received on an invite session (RFC 3515): the implicit "refer" subscription through
// which this agent reports what became of the request.
#include <memory>
#include <string>

#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "sipstack/dum/dialogset.h"
#include "sipstack/dum/dialogusagemanager.h"
#include "sipstack/dum/invitesession.h"
#include "sipstack/dum/invitesessionhandler.h"
#include "sipstack/dum/serversubscription.h"
#include "sipstack/dum/serversubscriptionhandler.h"
#include "sipstack/message/parseexception.h"
#include "sipstack/message/sipmessage.h"

namespace sip {
namespace {

orlisk::LogChannel channel(L"sipdum");

// The subscription's duration when neither the REFER's Expires nor the handler gives one
// (RFC 3515 leaves it to the notifier).
constexpr std::uint32_t kDefaultReferExpires = 600;

// Notifies nobody; stands in when the application added no "refer" handler.
ServerSubscriptionHandler& SilentHandler() {
    static ServerSubscriptionHandler handler;
    return handler;
}

// Whether the REFER names exactly one target that parses (RFC 3515 2.4.1).
bool HasUsableReferTo(const SipMessage& refer) {
    if (!refer.exists(h_ReferTo)) {
        return false;
    }
    try {
        return !refer.header(h_ReferTo).uri().host().empty();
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
    ServerSubscriptionHandler& handler = registered != nullptr ? *registered : SilentHandler();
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

}  // namespace sip
