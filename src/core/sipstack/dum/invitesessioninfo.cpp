// INFO handling of InviteSession, both ways (RFC 6086): one INFO of this agent at a time with
// the others queued behind it, and the peer's INFO answered by the application.
#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "sipstack/dum/invitesession.h"
#include "sipstack/dum/invitesessionhandler.h"
#include "sipstack/dum/usageuseexception.h"
#include "sipstack/message/contents.h"
#include "sipstack/message/sipmessage.h"

namespace sip {
namespace {

orlisk::LogChannel g_inviteSessionInfoChannel(L"sipdum");

}  // namespace

void InviteSession::info(const Contents& contents) {
    if (!isConnected()) {
        refuse("info");
    }
    mInfoQueue.push_back(contents.clone());
    if (mInfoCSeq == 0) {
        sendNextInfo();
    } else {
        ORLISK_LOG(g_inviteSessionInfoChannel, orlisk::sev::debug)
            << L"INFO queued behind the one under way";
    }
}

void InviteSession::sendNextInfo() {
    if (mInfoQueue.empty() || isTerminated()) {
        mInfoQueue.clear();
        return;
    }
    auto request = makeRequest(INFO);
    request->setContents(std::move(mInfoQueue.front()));
    mInfoQueue.pop_front();
    mInfoCSeq = request->header(h_CSeq).sequence();
    send(*request);
}

void InviteSession::onInfoResponse(const SipMessage& response) {
    const int code = response.header(h_StatusLine).statusCode();
    if (code < 200 || response.header(h_CSeq).sequence() != mInfoCSeq) {
        return;
    }
    mInfoCSeq = 0;
    if (code < 300) {
        mHandler.onInfoSuccess(getSessionHandle(), response);
    } else {
        mHandler.onInfoFailure(getSessionHandle(), response);
    }
    if (isTerminated()) {
        return;
    }
    if (code == 481 || code == 408) {
        // RFC 3261 12.2.1.2: the dialog is gone at the peer, or the peer is unreachable.
        if (code == 408) {
            sendBye(EndReason::NotSpecified);
        }
        terminate(code == 408 ? TerminatedReason::Timeout : TerminatedReason::Error, &response);
        return;
    }
    sendNextInfo();
}

void InviteSession::onInfo(const SipMessage& info) {
    if (mRemoteInfo) {
        // The application is still deciding on the last one.
        respond(info, 500);
        return;
    }
    mRemoteInfo = std::make_unique<SipMessage>(info);
    mHandler.onInfo(getSessionHandle(), info);
    if (mRemoteInfo) {
        ORLISK_LOG(g_inviteSessionInfoChannel, orlisk::sev::info)
            << L"INFO left unanswered by the application";
        answerNit(500);
    }
}

void InviteSession::acceptNIT(int statusCode) {
    if (statusCode < 200 || statusCode >= 300) {
        throw UsageUseException("acceptNIT: " + std::to_string(statusCode) + " is no 2xx");
    }
    answerNit(statusCode);
}

void InviteSession::rejectNIT(int statusCode) {
    if (statusCode < 300 || statusCode > 699) {
        throw UsageUseException("rejectNIT: " + std::to_string(statusCode) + " is no failure");
    }
    answerNit(statusCode);
}

void InviteSession::answerNit(int statusCode) {
    if (!mRemoteInfo) {
        refuse("answering INFO");
    }
    std::unique_ptr<SipMessage> info = std::move(mRemoteInfo);
    respond(*info, statusCode);
}

}  // namespace sip
