#include "sipstack/dum/outgoinginvite.h"

#include <chrono>
#include <cstdlib>
#include <vector>

#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "platform/ieventloop.h"
#include "sipstack/dum/appdialog.h"
#include "sipstack/dum/appdialogset.h"
#include "sipstack/dum/clientinvitesession.h"
#include "sipstack/dum/dialog.h"
#include "sipstack/dum/dialogset.h"
#include "sipstack/dum/dialogusagemanager.h"
#include "sipstack/dum/invitesessionhandler.h"
#include "sipstack/dum/userprofile.h"
#include "sipstack/message/helper.h"
#include "sipstack/message/sipmessage.h"
#include "sipstack/message/timer.h"

namespace sip {
namespace {

orlisk::LogChannel g_outgoingInviteChannel(L"sipdum");

int StatusOf(const SipMessage& response) { return response.header(h_StatusLine).statusCode(); }

}  // namespace

OutgoingInvite::OutgoingInvite(DialogUsageManager& dum, DialogSet& dialogSet,
                               std::shared_ptr<SipMessage> invite, InviteSessionHandler& handler)
    : mDum(dum), mDialogSet(dialogSet), mInvite(std::move(invite)), mHandler(handler) {}

OutgoingInvite::~OutgoingInvite() {
    stopCancelTimer();
    stopStaleTimer();
}

void OutgoingInvite::send() {
    mTargets.insert(mInvite->header(h_RequestLine).uri().toString());
    // The branch is chosen here rather than by the transaction layer, so the CANCEL can carry it.
    mInvite->header(h_Vias).front().param(p_branch) = Helper::computeBranch();
    mDum.sendRequest(*mInvite, *mDialogSet.getUserProfile());
    const unsigned staleSeconds = mDialogSet.getUserProfile()->getDefaultStaleCallTime();
    if (staleSeconds != 0 && mStaleTimer == 0) {
        mStaleTimer = mDum.getLoop().StartTimer(std::chrono::seconds(staleSeconds), false,
                                                [this] { onStaleCall(); });
    }
}

void OutgoingInvite::onStaleCall() {
    mStaleTimer = 0;
    if (mFinal) {
        return;
    }
    ORLISK_LOG(g_outgoingInviteChannel, orlisk::sev::info)
        << L"INVITE without final response for too long";
    for (InviteSession* session : mDialogSet.inviteSessions()) {
        if (!session->isTerminated()) {
            mHandler.onStaleCallTimeout(static_cast<ClientInviteSession*>(session)->getHandle());
        }
    }
    cancel();
}

void OutgoingInvite::stopStaleTimer() {
    if (mStaleTimer != 0) {
        mDum.getLoop().StopTimer(mStaleTimer);
        mStaleTimer = 0;
    }
}

void OutgoingInvite::dispatch(const SipMessage& response) {
    if (response.method() == CANCEL) {
        // The INVITE's own final response (487 or a 2xx that crossed) tells what happened.
        return;
    }
    const int code = StatusOf(response);
    if (code < 200) {
        onProvisional(response);
    } else if (code < 300) {
        onSuccess(response);
    } else {
        onFailure(response);
    }
}

void OutgoingInvite::cancel() {
    if (mFinal || mCancelWanted) {
        return;
    }
    mCancelWanted = true;
    if (mProvisionalSeen) {
        sendCancel();
    }
}

void OutgoingInvite::onProvisional(const SipMessage& response) {
    if (mFinal) {
        return;
    }
    mProvisionalSeen = true;
    // 100 Trying and 1xx without a To tag open no dialog (RFC 3261 12.1).
    if (StatusOf(response) > 100 && response.header(h_To).exists(p_tag)) {
        sessionFor(response, true).onProvisional(response);
    }
    if (mCancelWanted && !mCancelSent) {
        sendCancel();
    }
}

void OutgoingInvite::onSuccess(const SipMessage& response) {
    const std::string tag = response.header(h_To).param(p_tag);
    if (mFinal) {
        ClientInviteSession& session = sessionFor(response, true);
        if (tag == mAnsweredTag) {
            session.onSuccess(response);
        } else {
            session.onLateSuccess(response);
        }
        return;
    }
    mFinal = true;
    mAnsweredTag = tag;
    stopCancelTimer();
    stopStaleTimer();
    ClientInviteSession& answered = sessionFor(response, true);
    for (InviteSession* other : mDialogSet.inviteSessions()) {
        if (other != &answered) {
            static_cast<ClientInviteSession*>(other)->onForkDestroyed();
        }
    }
    answered.onSuccess(response);
    if (mCancelWanted) {
        // The 2xx crossed the CANCEL (RFC 3261 9.1): the call is acknowledged and hung up.
        answered.end();
    }
}

void OutgoingInvite::onFailure(const SipMessage& response) {
    if (mFinal || retryWithLongerInterval(response)) {
        return;
    }
    mFinal = true;
    stopCancelTimer();
    stopStaleTimer();
    const int code = StatusOf(response);
    const TerminatedReason reason = mCancelSent && code == 487 ? TerminatedReason::LocalCancel
                                    : code == 408              ? TerminatedReason::Timeout
                                                               : TerminatedReason::Rejected;
    // The fork that failed reports it. A failure without To tag (made by the transaction layer
    // or after the CANCEL timed out) is reported by an early fork; one that opened no dialog at
    // all gets a session of its own so that the application hears of it.
    std::vector<InviteSession*> early = mDialogSet.inviteSessions();
    const bool untagged = !response.header(h_To).exists(p_tag);
    const bool known = (untagged && !early.empty()) ||
                       mDialogSet.findInviteSession(response.header(h_To).param(p_tag));
    ClientInviteSession& failed = untagged && !early.empty()
                                      ? static_cast<ClientInviteSession&>(*early.front())
                                      : sessionFor(response, false);
    if (code < 400) {
        mHandler.onRedirected(failed.getHandle(), response);
        if (followRedirect(response)) {
            // The INVITE goes on elsewhere: a fork the application knew of has ended, a session
            // made only to report the 3xx goes without a word.
            if (!known) {
                failed.discard();
            } else if (!untagged) {
                failed.onInviteFailed(&response, reason, false);
            }
            mFinal = false;
            return;
        }
    }
    failed.onInviteFailed(&response, reason, true);
    for (InviteSession* other : mDialogSet.inviteSessions()) {
        static_cast<ClientInviteSession*>(other)->onInviteFailed(&response, reason, false);
    }
}

bool OutgoingInvite::followRedirect(const SipMessage& response) {
    if (mCancelWanted || static_cast<int>(mTargets.size()) > kMaxRedirects) {
        return false;
    }
    // The highest q first, in the order given among equals (RFC 3261 8.1.3.4, 16.6).
    const NameAddr* next = nullptr;
    double best = -1;
    for (const NameAddr& contact : response.header(h_Contacts)) {
        const double q = contact.exists(p_q) ? std::atof(contact.param(p_q).c_str()) : 1.0;
        if (!contact.isAllContacts() && q > best && mTargets.count(contact.uri().toString()) == 0) {
            next = &contact;
            best = q;
        }
    }
    if (next == nullptr) {
        return false;
    }
    ORLISK_LOG(g_outgoingInviteChannel, orlisk::sev::info)
        << L"INVITE redirected to " << next->uri().toString();
    mInvite->header(h_RequestLine).uri() = next->uri();
    ++mInvite->header(h_CSeq).sequence();
    mProvisionalSeen = false;
    send();
    return true;
}

bool OutgoingInvite::retryWithLongerInterval(const SipMessage& response) {
    if (StatusOf(response) != 422 || mRetriedInterval || mCancelWanted ||
        !response.exists(h_MinSE) || !mInvite->exists(h_SessionExpires) ||
        response.header(h_MinSE).value() <= mInvite->header(h_SessionExpires).value()) {
        return false;
    }
    mRetriedInterval = true;
    const std::uint32_t interval = response.header(h_MinSE).value();
    mInvite->header(h_SessionExpires).value() = interval;
    mInvite->header(h_MinSE).value() = interval;
    // A new transaction: next CSeq (RFC 3261 8.1.3.5).
    ++mInvite->header(h_CSeq).sequence();
    mProvisionalSeen = false;
    send();
    return true;
}

ClientInviteSession& OutgoingInvite::sessionFor(const SipMessage& response, bool announce) {
    const std::string tag = response.header(h_To).param(p_tag);
    if (InviteSession* existing = mDialogSet.findInviteSession(tag)) {
        return static_cast<ClientInviteSession&>(*existing);
    }
    std::unique_ptr<AppDialog> app = mDialogSet.getAppDialogSet().createAppDialog(response);
    Dialog& dialog = mDialogSet.addDialog(Dialog::makeUac(*mInvite, response, std::move(app)));
    auto& session = static_cast<ClientInviteSession&>(mDialogSet.addInviteSession(
        std::make_unique<ClientInviteSession>(mDum, mDialogSet, dialog, mHandler, *mInvite)));
    if (announce) {
        mHandler.onNewSession(session.getHandle(), session.offerAnswerTypeOf(response), response);
    }
    return session;
}

void OutgoingInvite::sendCancel() {
    // RFC 3261 9.1: the CANCEL matches its INVITE's Request-URI, Call-ID, From, To, CSeq number,
    // top Via and Route.
    SipMessage cancel;
    cancel.header(h_RequestLine) = RequestLine(CANCEL, mInvite->header(h_RequestLine).uri());
    cancel.header(h_Vias).push_back(mInvite->header(h_Vias).front());
    cancel.header(h_MaxForwards).value() = 70;
    cancel.header(h_From) = mInvite->header(h_From);
    cancel.header(h_To) = mInvite->header(h_To);
    cancel.header(h_CallId) = mInvite->header(h_CallId);
    cancel.header(h_CSeq).sequence() = mInvite->header(h_CSeq).sequence();
    cancel.header(h_CSeq).setMethod(CANCEL);
    if (mInvite->exists(h_Routes)) {
        cancel.header(h_Routes) = mInvite->header(h_Routes);
    }
    mCancelSent = true;
    mDum.sendRequest(cancel, *mDialogSet.getUserProfile());
    mCancelTimer = mDum.getLoop().StartTimer(std::chrono::milliseconds(64 * Timer::T1), false,
                                             [this] { onCancelTimeout(); });
}

void OutgoingInvite::onCancelTimeout() {
    mCancelTimer = 0;
    ORLISK_LOG(g_outgoingInviteChannel, orlisk::sev::info)
        << L"no final response 64*T1 after CANCEL; the INVITE is given up";
    // RFC 3261 9.1: the call is over without the INVITE's final response.
    onFailure(*Helper::makeResponse(*mInvite, 408));
}

void OutgoingInvite::stopCancelTimer() {
    if (mCancelTimer != 0) {
        mDum.getLoop().StopTimer(mCancelTimer);
        mCancelTimer = 0;
    }
}

}  // namespace sip
