// Session timers of InviteSession (RFC 4028): the interval and refresher agreed in each 2xx to
// an INVITE or re-INVITE, refresh re-INVITEs when this agent is the refresher, and a BYE when
// the peer lets the session expire.
#include <algorithm>
#include <chrono>
#include <string>

#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "platform/ieventloop.h"
#include "sipstack/dum/dialog.h"
#include "sipstack/dum/dialogusagemanager.h"
#include "sipstack/dum/invitesession.h"
#include "sipstack/dum/invitesessionhandler.h"
#include "sipstack/dum/masterprofile.h"
#include "sipstack/message/sipmessage.h"
#include "sipstack/sdp/sdpcontents.h"

namespace sip {
namespace {

orlisk::LogChannel g_inviteSessionTimerChannel(L"sipdum");

bool ListsTimer(const SipMessage& message) {
    for (const Token& tag : message.header(h_Supporteds)) {
        if (tag.value() == "timer") {
            return true;
        }
    }
    return false;
}

}  // namespace

bool InviteSession::sessionTimersSupported() const {
    return mDum.getMasterProfile()->isOptionTagSupported("timer");
}

void InviteSession::addSessionExpires(SipMessage& reinvite) const {
    if (mSessionInterval == 0) {
        return;
    }
    // The one who refreshed so far goes on doing so (RFC 4028 7.4).
    UInt32Category& expires = reinvite.header(h_SessionExpires);
    expires.value() = mSessionInterval;
    expires.param(p_refresher) = mWeRefresh ? "uac" : "uas";
    reinvite.header(h_Supporteds).push_back(MakeToken("timer"));
}

std::string InviteSession::chooseRefresher() const {
    using Mode = Profile::SessionTimerMode;
    switch (mDum.getMasterProfile()->getDefaultSessionTimerMode()) {
        case Mode::PreferLocalRefreshes: return "uas";
        case Mode::PreferRemoteRefreshes: return "uac";
        case Mode::PreferCallerRefreshes: return isCaller() ? "uas" : "uac";
        case Mode::PreferCalleeRefreshes: break;
    }
    return isCaller() ? "uac" : "uas";
}

void InviteSession::answerSessionTimer(const SipMessage& invite, SipMessage& ok) {
    if (!sessionTimersSupported() || !invite.exists(h_SessionExpires)) {
        // The peer asks for no timer (RFC 4028 9): none runs from this 2xx on.
        mSessionInterval = 0;
        stopSessionTimer();
        return;
    }
    const UInt32Category& asked = invite.header(h_SessionExpires);
    const std::string refresher =
        asked.exists(p_refresher) ? asked.param(p_refresher) : chooseRefresher();
    mSessionInterval = std::max<unsigned>(asked.value(), kMinSessionInterval);
    mWeRefresh = refresher == "uas";
    UInt32Category& expires = ok.header(h_SessionExpires);
    expires.value() = mSessionInterval;
    expires.param(p_refresher) = refresher;
    if (ListsTimer(invite)) {
        ok.header(h_Requires).push_back(MakeToken("timer"));
    }
    startSessionTimer();
}

void InviteSession::takeSessionTimer(const SipMessage& ok) {
    if (!sessionTimersSupported() || !ok.exists(h_SessionExpires)) {
        mSessionInterval = 0;
        stopSessionTimer();
        return;
    }
    const UInt32Category& expires = ok.header(h_SessionExpires);
    mSessionInterval = std::max<unsigned>(expires.value(), kMinSessionInterval);
    // RFC 4028 7.2: the 2xx names the refresher; without one this side (the UAC) refreshes.
    mWeRefresh = !expires.exists(p_refresher) || expires.param(p_refresher) != "uas";
    startSessionTimer();
}

void InviteSession::startSessionTimer() {
    stopSessionTimer();
    if (mSessionInterval == 0 || isTerminated()) {
        return;
    }
    // RFC 4028 10: the refresher refreshes half-way; the other side gives up
    // min(32, interval/3) seconds before the end.
    const unsigned seconds =
        mWeRefresh ? mSessionInterval / 2 : mSessionInterval - std::min(32u, mSessionInterval / 3);
    mSessionTimer = mDum.getLoop().StartTimer(std::chrono::seconds(seconds), false,
                                              [this] { onSessionTimer(); });
}

void InviteSession::stopSessionTimer() {
    if (mSessionTimer != 0) {
        mDum.getLoop().StopTimer(mSessionTimer);
        mSessionTimer = 0;
    }
}

void InviteSession::onSessionTimer() {
    mSessionTimer = 0;
    if (isTerminated()) {
        return;
    }
    if (!mWeRefresh) {
        ORLISK_LOG(g_inviteSessionTimerChannel, orlisk::sev::info)
            << L"session of " << mDialog.getId().getCallId() << L" expired without refresh";
        mHandler.onSessionExpired(getSessionHandle());
        if (!isTerminated()) {
            sendBye(EndReason::SessionExpired);
            terminate(TerminatedReason::Timeout, nullptr);
        }
        return;
    }
    if (mState != State::Connected || !mCurrentLocalSdp) {
        // A re-INVITE is under way and its 2xx sets the timer again.
        return;
    }
    // The refresh offers the SDP agreed last, unchanged (RFC 3264 8, RFC 4028 10).
    mRefreshing = true;
    const SdpContents offer(*mCurrentLocalSdp);
    sendReinvite(&offer);
}

}  // namespace sip
