#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "../../sipstack/dum/invitesessionfixture.h"
#include "../../sipstack/dum/loopbackdum.h"
#include "loopbacktransport.h"
#include "sip_manager/ua/appdialogsetfactory.h"
#include "sip_manager/ua/inviteappdialogset.h"
#include "sip_manager/ua/invitesessionhandler.h"
#include "sip_manager/ua/isipengine.h"
#include "sip_manager/ua/referuac.h"
#include "sip_manager/ua/referuas.h"
#include "sip_manager/ua/session.h"
#include "sip_manager/ua/sessionfactory.h"
#include "sipstack/dum/dialogusagemanager.h"
#include "sipstack/dum/masterprofile.h"
#include "sipstack/dum/userprofile.h"
#include "sipstack/message/sipmessage.h"
#include "sipstack/sdp/sdpcontents.h"
#include "sipstack/transaction/transactioncontroller.h"
#include "support/virtualeventloop.h"

namespace calltest {

using sipstacktest::CodeOf;
using sipstacktest::MakeSdp;
using sipstacktest::PeerRequest;
using sipstacktest::ResponseTo;
using sipstacktest::SdpText;
using Events = std::vector<std::string>;

// The engine with one signed-in account, found by its instance id "alice-1" in the request
// URI's "tinstance" (or for every request, when `anyRequest`).
class OneAccountEngine : public mdl::ISipEngine {
public:
    OneAccountEngine() {
        account->setDefaultFrom(sip::NameAddr("\"Alice\" <sip:alice@example.com>"));
    }
    std::shared_ptr<sip::UserProfile> FindUserProfile(const sip::SipMessage& request) override {
        const sip::Uri& uri = request.header(sip::h_RequestLine).uri();
        const bool named =
            anyRequest || uri.param(sip::ExtensionParameter("tinstance")) == "alice-1";
        return signedIn && named ? account : nullptr;
    }

    std::shared_ptr<sip::UserProfile> account = std::make_shared<sip::UserProfile>();
    bool signedIn = true;
    bool anyRequest = false;
};

// Connects to every signal of a session and records them as short lines ("connected uac",
// "terminated RemoteBye").
class SessionRecorder {
public:
    void watch(mdl::Session& s) {
        using sip::SipMessage;
        s.SignalNewSession.connect([this](auto type, const SipMessage&) {
            add("new session " + sipstacktest::RecordingInviteHandler::TypeName(type));
        });
        s.SignalProvisional.connect(
            [this](const SipMessage& m) { add("provisional " + std::to_string(CodeOf(m))); });
        s.SignalEarlyMedia.connect([this](auto, const SipMessage&, const sip::SdpContents& sdp) {
            add("early media " + sipstacktest::SdpHost(sdp));
        });
        s.SignalConnectedUac.connect(
            [this](const SipMessage& m) { add("connected uac " + std::to_string(CodeOf(m))); });
        s.SignalConnectedUas.connect([this](const SipMessage&) { add("connected uas"); });
        s.SignalFailure.connect(
            [this](const SipMessage& m) { add("failure " + std::to_string(CodeOf(m))); });
        s.SignalTerminated.connect([this](auto reason, const SipMessage* m) {
            add("terminated " + sipstacktest::RecordingInviteHandler::ReasonName(reason) +
                (m != nullptr ? " msg" : ""));
        });
        s.SignalAnswer.connect([this](auto, const SipMessage&, const sip::SdpContents& sdp) {
            add("answer " + sipstacktest::SdpHost(sdp));
        });
        s.SignalOffer.connect([this](const SipMessage&, const sip::SdpContents& sdp) {
            add("offer " + sipstacktest::SdpHost(sdp));
        });
        s.SignalOfferRequired.connect([this](const SipMessage&) { add("offer required"); });
        s.SignalOfferRejected.connect([this](const SipMessage* m) {
            add("offer rejected " + std::to_string(m ? CodeOf(*m) : 0));
        });
        s.SignalRemoteSdpChanged.connect(
            [this](auto, const SipMessage&, const sip::SdpContents& sdp) {
                add("remote sdp changed " + sipstacktest::SdpHost(sdp));
            });
        s.SignalInfo.connect([this](const SipMessage& m) { add("info " + m.getBody()); });
        s.SignalRefer.connect([this](auto, const SipMessage& m) {
            add("refer " + m.header(sip::h_ReferTo).uri().toString());
        });
        s.SignalReferAccepted.connect([this](const SipMessage&) { add("refer accepted"); });
        s.SignalReferRejected.connect(
            [this](const SipMessage& m) { add("refer rejected " + std::to_string(CodeOf(m))); });
        s.SignalReferNewSubscription.connect(
            [this](auto, const SipMessage&) { add("refer subscription"); });
        s.SignalReferUpdateActive.connect(
            [this](auto, const SipMessage& m, bool) { add("refer progress " + m.getBody()); });
        s.SignalReferSubscriptionTerminated.connect([this](auto, const SipMessage* m) {
            add(std::string("refer subscription terminated") + (m ? " msg" : ""));
        });
        // The new call's owner keeps its session, as the call layer does.
        s.SignalReplaced.connect(
            [this](std::shared_ptr<mdl::Session> replacement, const SipMessage&, bool join) {
                replacements.push_back(std::move(replacement));
                add(join ? "joined" : "replaced");
            });
    }
    void add(std::string event) { events.push_back(std::move(event)); }
    Events take() {
        Events out;
        out.swap(events);
        return out;
    }

    Events events;
    std::vector<std::shared_ptr<mdl::Session>> replacements;
};

// The call-session layer over one usage manager, the transaction layer and a loopback
// transport, under virtual time, as the SIP user agent wires it: the test plays the peer with
// raw SIP text and reads what this client sent.
// The request URI of a call to the signed-in account.
inline constexpr const char* kAccountUri = "sip:alice@client.invalid:5060;tinstance=alice-1";

class CallSessionFixture : public ::testing::Test, public sipstacktest::LoopbackDum {
protected:
    CallSessionFixture() {
        profile->setDefaultFrom(sip::NameAddr("<sip:alice@example.com>"));
        profile->addSupportedOptionTag(sip::MakeToken("timer"));
        for (sip::MethodTypes method : {sip::REFER, sip::NOTIFY, sip::SUBSCRIBE, sip::INFO}) {
            profile->addAllowedMethod(method);
        }
        profile->addSupportedMimeType(sip::NOTIFY, sip::Mime("message", "sipfrag"));
        profile->addSupportedMimeType(sip::INFO,
                                      sip::Mime("application", "mediaservercontrol+xml"));
        profile->setDefaultSessionTimerMode(sip::Profile::SessionTimerMode::PreferCalleeRefreshes);
        dum.setMasterProfile(profile);
        dum.setAppDialogSetFactory(std::make_unique<mdl::AppDialogSetFactory>(engine));
        dum.setInviteSessionHandler(&handler);
        dum.addClientSubscriptionHandler("refer", &referUac);
        dum.addServerSubscriptionHandler("refer", &referUas);
        factory.ConnectNewSession([this](const sip::SipMessage&, std::shared_ptr<mdl::Session> s) {
            announced.push_back(s);
            incoming.watch(*s);
            if (onAnnounced) {
                onAnnounced(*s);
            }
        });
    }

    // An outgoing session to Bob, watched by `outgoing`, with its INVITE sent (with an offer).
    std::shared_ptr<mdl::Session> callBob() {
        auto session =
            factory.CreateOutgoing(sip::NameAddr("\"Bob\" <sip:bob@example.com>"), engine.account);
        outgoing.watch(*session);
        session->SendInvite(MakeSdp("192.0.2.1").get(), nullptr, "");
        return session;
    }
    // callBob, answered by the peer with tag "b1"; the INVITE is kept in `invite`.
    std::shared_ptr<mdl::Session> connectedCall(const std::string& extra = "") {
        auto session = callBob();
        invite = take();
        receive(ResponseTo(*invite, 200, "b1", SdpText("192.0.2.9"), extra));
        EXPECT_EQ(take()->methodStr(), "ACK");
        outgoing.take();
        return session;
    }
    // A request from Bob in the call `connectedCall` made.
    std::string fromBob(const std::string& method, unsigned cseq, const std::string& extra,
                        const std::string& body = "") {
        PeerRequest request;
        request.method = method;
        request.branch = "z9hG4bK" + method + std::to_string(cseq);
        request.uri = invite->header(sip::h_Contacts).front().uri().toString();
        request.from = "<sip:bob@example.com>;tag=b1";
        request.to = invite->header(sip::h_From).toString();
        request.callId = invite->header(sip::h_CallId).value();
        request.cseq = cseq;
        request.extra = extra;
        request.body = body;
        return Text(request);
    }
    // Makes the call's dialog set forget `session` while both live on: the stack's callbacks
    // then find no session, as when the call's owner has let go of it.
    static void unlink(mdl::Session& session) {
        auto* set = dynamic_cast<mdl::InviteAppDialogSet*>(
            sip::AppDialogSetHandle(session.GetAppDialogSetHandle()).get());
        ASSERT_NE(set, nullptr);
        set->SetSession({});
    }
    // An INVITE from Carol to the account.
    PeerRequest carolCalls(const std::string& extra = "") {
        PeerRequest request;
        request.uri = kAccountUri;
        request.from = "\"Carol\" <sip:carol@example.com>;tag=c1";
        request.to = "<sip:alice@example.com>";
        request.callId = "carol-call";
        request.body = SdpText("192.0.2.8");
        request.extra = extra;
        return request;
    }

    std::shared_ptr<sip::MasterProfile> profile = std::make_shared<sip::MasterProfile>();
    OneAccountEngine engine;
    mdl::SessionFactory factory{engine, &dum};
    mdl::InviteSessionHandler handler{factory, &dum};
    mdl::ReferUac referUac;
    mdl::ReferUas referUas{600};
    SessionRecorder outgoing;
    SessionRecorder incoming;
    std::vector<std::shared_ptr<mdl::Session>> announced;
    std::function<void(mdl::Session&)> onAnnounced;
    std::unique_ptr<sip::SipMessage> invite;
};

}  // namespace calltest
