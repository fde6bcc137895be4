#include "sipstack/dum/dialogset.h"

#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "sipstack/dum/appdialogset.h"
#include "sipstack/dum/clientauthmanager.h"
#include "sipstack/dum/clientoutofdialogreq.h"
#include "sipstack/dum/clientregistration.h"
#include "sipstack/dum/dialog.h"
#include "sipstack/dum/dialogusagemanager.h"
#include "sipstack/dum/outofdialoghandler.h"
#include "sipstack/dum/serveroutofdialogreq.h"
#include "sipstack/dum/userprofile.h"
#include "sipstack/message/sipmessage.h"

namespace sip {
namespace {

orlisk::LogChannel channel(L"sipdum");

}  // namespace

DialogSet::DialogSet(DialogUsageManager& dum, DialogSetId id,
                     std::unique_ptr<AppDialogSet> appDialogSet,
                     std::shared_ptr<UserProfile> profile)
    : mDum(dum),
      mId(std::move(id)),
      mAppDialogSet(std::move(appDialogSet)),
      mUserProfile(std::move(profile)) {
    mAppDialogSet->attach(this);
}

DialogSet::~DialogSet() {
    mDum.getClientAuthManager().clearAuthenticationState(mId);
    mClientOutOfDialogReq.reset();
    mClientRegistration.reset();
    mServerOutOfDialogReq.reset();
    mDialogs.clear();
    mAppDialogSet->attach(nullptr);
}

bool DialogSet::isEmpty() const {
    return !mClientOutOfDialogReq && !mClientRegistration && !mServerOutOfDialogReq &&
           mDialogs.empty();
}

void DialogSet::end() {
    mEnding = true;
    if (mClientOutOfDialogReq) {
        mClientOutOfDialogReq->end();
    }
    if (mServerOutOfDialogReq) {
        mServerOutOfDialogReq->end();
    }
    if (mClientRegistration) {
        mClientRegistration->end();
    }
    if (isEmpty()) {
        mDum.dialogSetEmpty(mId);
    }
}

void DialogSet::sendOutOfDialogRequest(std::shared_ptr<SipMessage> request,
                                       OutOfDialogHandler* handler) {
    mDum.getClientAuthManager().addAuthentication(*request);
    mClientOutOfDialogReq = std::make_unique<ClientOutOfDialogReq>(mDum, *this, request, handler);
    mDum.sendRequest(*request, *mUserProfile);
}

void DialogSet::sendRegistration(std::shared_ptr<SipMessage> request,
                                 ClientRegistrationHandler* handler) {
    mClientRegistration = std::make_unique<ClientRegistration>(mDum, *this, std::move(request),
                                                               mUserProfile, handler);
    mClientRegistration->send();
}

void DialogSet::flowTerminated(FlowKey flow) {
    if (mClientRegistration) {
        mClientRegistration->flowTerminated(flow);
    }
}

void DialogSet::dispatchResponse(const SipMessage& response, FlowKey receivedOn) {
    if (mClientRegistration) {
        SipMessage& request = mClientRegistration->getRequest();
        if (response.header(h_CSeq).sequence() != request.header(h_CSeq).sequence()) {
            return;
        }
        if (!mEnding && answerChallenge(request, response, receivedOn)) {
            return;
        }
        mClientRegistration->dispatch(response, receivedOn);
        return;
    }
    if (!mClientOutOfDialogReq) {
        ORLISK_LOG(channel, orlisk::sev::info) << L"response for no pending request, dropped";
        return;
    }
    SipMessage& request = mClientOutOfDialogReq->getRequest();
    if (response.header(h_CSeq).sequence() != request.header(h_CSeq).sequence()) {
        return;
    }
    if (!mEnding && answerChallenge(request, response, receivedOn)) {
        return;
    }
    mClientOutOfDialogReq->dispatch(response);
}

bool DialogSet::answerChallenge(SipMessage& request, const SipMessage& response,
                                FlowKey receivedOn) {
    if (!mDum.getClientAuthManager().handle(*mUserProfile, request, response, receivedOn)) {
        return false;
    }
    // A new attempt is a new transaction: next CSeq, fresh branch (RFC 3261 22.2).
    ++request.header(h_CSeq).sequence();
    request.header(h_Vias).front().remove(p_branch);
    mDum.sendRequest(request, *mUserProfile);
    return true;
}

void DialogSet::dispatchOutOfDialogRequest(const SipMessage& request, OutOfDialogHandler& handler) {
    mServerOutOfDialogReq = std::make_unique<ServerOutOfDialogReq>(mDum, *this, request);
    try {
        handler.onReceivedRequest(mServerOutOfDialogReq->getHandle(), request);
    } catch (...) {
        // The peer still gets an answer (500) when the application fails on its request.
        if (mServerOutOfDialogReq) {
            mServerOutOfDialogReq->end();
        }
        throw;
    }
}

void DialogSet::sendResponse(SipMessage& response) {
    NameAddr& to = response.header(h_To);
    if (!to.exists(p_tag) && response.header(h_StatusLine).statusCode() > 100) {
        to.param(p_tag) = mId.getLocalTag();
    }
    mDum.sendResponse(response);
}

Dialog* DialogSet::findDialog(const std::string& remoteTag) {
    auto it = mDialogs.find(remoteTag);
    return it == mDialogs.end() ? nullptr : it->second.get();
}

Dialog& DialogSet::addDialog(std::unique_ptr<Dialog> dialog) {
    Dialog& added = *dialog;
    mDialogs[dialog->getId().getRemoteTag()] = std::move(dialog);
    return added;
}

void DialogSet::usageEnded(BaseUsage& usage) {
    if (mClientOutOfDialogReq.get() == &usage) {
        mDum.destroyLater(std::move(mClientOutOfDialogReq));
    } else if (mClientRegistration.get() == &usage) {
        mDum.destroyLater(std::move(mClientRegistration));
    } else if (mServerOutOfDialogReq.get() == &usage) {
        mDum.destroyLater(std::move(mServerOutOfDialogReq));
    }
    if (isEmpty()) {
        mDum.dialogSetEmpty(mId);
    }
}

}  // namespace sip
