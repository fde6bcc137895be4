#pragma once

// The SIP side of held calls in process: one usage manager under virtual time, whose loopback
// transport carries the dialogs with the far end and with the music-on-hold server alike; the
// test plays both with raw SIP.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fakecallmanager.h"
#include "invitesessionfixture.h"
#include "oneaccountengine.h"
#include "sip_manager/ua/appdialogsetfactory.h"
#include "sip_manager/ua/invitesessionhandler.h"
#include "sip_manager/ua/session.h"
#include "sip_manager/ua/sessionfactory.h"
#include "sipstack/dum/userprofile.h"

namespace holdtest {

using Lines = std::vector<std::string>;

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

    callstest::OneAccountEngine engine{profile};
    mdl::SessionFactory factory{engine, &dum};
    mdl::InviteSessionHandler callHandler{factory, &dum};
    FakeCallManager manager{factory};
};

}  // namespace holdtest
