#pragma once

// The SIP side of held calls in process: one usage manager under virtual time, whose loopback
// transport carries the dialogs with the far end and with the music-on-hold server alike; the
// test plays both with raw SIP.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/signals2/signal.hpp>

#include "engine/core/ilocalcallmanager.h"
#include "invitesessionfixture.h"
#include "sip_manager/ua/appdialogsetfactory.h"
#include "sip_manager/ua/invitesessionhandler.h"
#include "sip_manager/ua/isipengine.h"
#include "sip_manager/ua/session.h"
#include "sip_manager/ua/sessionfactory.h"
#include "sipstack/dum/userprofile.h"

namespace holdtest {

using Lines = std::vector<std::string>;

// Every request belongs to the one test account.
class OneAccountEngine final : public mdl::ISipEngine {
public:
    explicit OneAccountEngine(std::shared_ptr<sip::UserProfile> profile)
        : profile_(std::move(profile)) {}
    std::shared_ptr<sip::UserProfile> FindUserProfile(const sip::SipMessage&) override {
        return profile_;
    }

private:
    std::shared_ptr<sip::UserProfile> profile_;
};

// The local call manager as a held call sees it: the session factory, a count of calls not on
// hold the test sets, and hold batches the test completes (Finish).
class FakeCallManager final : public mdl::ILocalCallManager {
public:
    explicit FakeCallManager(mdl::ISessionFactory& factory) : factory_(factory) {}

    unsigned int nonHeld = 0;
    std::vector<std::wstring> holdRequests;

    boost::signals2::connection ConnectCallCreated(CallSlot) override { return {}; }
    boost::signals2::connection ConnectCallTerminated(CallSlot) override { return {}; }
    unsigned int GetNonHoldedCallsCount() override { return nonHeld; }
    void HoldCalls(const std::wstring& name) override { holdRequests.push_back(name); }
    boost::signals2::connection ConnectHoldResult(std::function<void(bool)> slot) override {
        return holdResult_.connect(std::move(slot));
    }
    mdl::ISessionFactory& GetSessionFactory() override { return factory_; }

    // The batch of the last HoldCalls ends.
    void Finish(bool held) { holdResult_(held); }

private:
    mdl::ISessionFactory& factory_;
    boost::signals2::signal<void(bool)> holdResult_;
};

// A request of the peer in the dialog that `invite` (sent by this agent) opened and `ok`
// confirmed.
inline std::string FromPeer(const sip::SipMessage& invite, const sip::SipMessage& ok,
                            const std::string& method, unsigned cseq, const std::string& body = "",
                            const std::string& extra = "") {
    sipstacktest::PeerRequest request;
    request.method = method;
    request.branch =
        "z9hG4bK-" + ok.header(sip::h_To).param(sip::p_tag) + "-" + method + std::to_string(cseq);
    request.uri = invite.header(sip::h_Contacts).front().uri().toString();
    request.from = ok.header(sip::h_To).toString();
    request.to = invite.header(sip::h_From).toString();
    request.callId = invite.header(sip::h_CallId).value();
    request.cseq = cseq;
    request.body = body;
    request.extra = extra;
    return sipstacktest::Text(request);
}

inline std::string BodyOf(const sip::SipMessage& message) {
    return message.getContents() ? message.getContents()->getBodyData() : std::string();
}

inline bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class HoldSipFixture : public sipstacktest::InviteSessionFixture {
protected:
    HoldSipFixture() {
        dum.setAppDialogSetFactory(std::make_unique<mdl::AppDialogSetFactory>(engine));
        dum.setInviteSessionHandler(&callHandler);
        profile->addAllowedMethod(sip::REFER);
    }

    OneAccountEngine engine{profile};
    mdl::SessionFactory factory{engine, &dum};
    mdl::InviteSessionHandler callHandler{factory, &dum};
    FakeCallManager manager{factory};
};

}  // namespace holdtest
