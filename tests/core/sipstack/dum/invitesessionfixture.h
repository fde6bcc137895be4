#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "loopbackdum.h"
#include "loopbacktransport.h"
#include "sipstack/dum/appdialogset.h"
#include "sipstack/dum/clientinvitesession.h"
#include "sipstack/dum/dialogusagemanager.h"
#include "sipstack/dum/invitesessionhandler.h"
#include "sipstack/dum/masterprofile.h"
#include "sipstack/dum/serverinvitesession.h"
#include "sipstack/dum/serversubscription.h"
#include "sipstack/message/sipmessage.h"
#include "sipstack/sdp/sdpcontents.h"
#include "sipstack/transaction/transactioncontroller.h"
#include "support/virtualeventloop.h"

namespace sipstacktest {

// An SDP body as a peer or the application would write it; `version` tells bodies apart.
inline std::string SdpText(const std::string& host, int version = 1) {
    return "v=0\r\no=- 1 " + std::to_string(version) + " IN IP4 " + host + "\r\ns=-\r\nc=IN IP4 " +
           host + "\r\nt=0 0\r\nm=audio 4000 RTP/AVP 0\r\n";
}

inline std::shared_ptr<sip::SdpContents> MakeSdp(const std::string& host, int version = 1) {
    auto contents =
        sip::Contents::createContents(sip::Mime("application", "sdp"), SdpText(host, version));
    return std::shared_ptr<sip::SdpContents>(dynamic_cast<sip::SdpContents*>(contents.release()));
}

// The origin host of an SDP body, which the tests use to tell whose SDP it is.
inline std::string SdpHost(const sip::SdpContents& sdp) {
    const std::string text = sdp.getBodyData();
    const auto at = text.find("c=IN IP4 ");
    return at == std::string::npos ? "" : text.substr(at + 9, text.find('\r', at) - at - 9);
}

inline std::string SdpHostOf(const sip::SipMessage& message) {
    auto* sdp = dynamic_cast<const sip::SdpContents*>(message.getContents());
    return sdp == nullptr ? "" : SdpHost(*sdp);
}

inline int CodeOf(const sip::SipMessage& response) {
    return response.header(sip::h_StatusLine).statusCode();
}

// Records the invite session callbacks as short lines ("offer 192.0.2.9", "terminated
// RemoteBye") and runs the reactions a test sets.
class RecordingInviteHandler : public sip::InviteSessionHandler {
public:
    void onNewSession(sip::ClientInviteSessionHandle h, OfferAnswerType type,
                      const sip::SipMessage&) override {
        clients.push_back(h);
        events.push_back("new client " + TypeName(type));
    }
    void onNewSession(sip::ServerInviteSessionHandle h, OfferAnswerType type,
                      const sip::SipMessage&) override {
        server = h;
        events.push_back("new server " + TypeName(type));
        if (onNewServer) {
            onNewServer(h);
        }
    }
    void onFailure(sip::ClientInviteSessionHandle, const sip::SipMessage& r) override {
        events.push_back("failure " + std::to_string(CodeOf(r)));
    }
    void onProvisional(sip::ClientInviteSessionHandle, const sip::SipMessage& r) override {
        events.push_back("provisional " + std::to_string(CodeOf(r)));
    }
    void onEarlyMedia(sip::ClientInviteSessionHandle, const sip::SipMessage&,
                      const sip::SdpContents& sdp) override {
        events.push_back("early media " + SdpHost(sdp));
    }
    void onConnected(sip::ClientInviteSessionHandle h, const sip::SipMessage&) override {
        events.push_back("connected client " + std::to_string(h.getId()));
        if (onConnectedClient) {
            onConnectedClient(h);
        }
    }
    void onConnected(sip::InviteSessionHandle, const sip::SipMessage&) override {
        events.push_back("connected server");
    }
    void onStaleCallTimeout(sip::ClientInviteSessionHandle) override { events.push_back("stale"); }
    void onTerminated(sip::InviteSessionHandle h, TerminatedReason reason,
                      const sip::SipMessage* message) override {
        EXPECT_TRUE(h.isValid()) << "the handle is valid during onTerminated";
        events.push_back("terminated " + ReasonName(reason) + (message ? " msg" : ""));
    }
    void onRedirected(sip::ClientInviteSessionHandle, const sip::SipMessage& r) override {
        events.push_back("redirected " + std::to_string(CodeOf(r)));
    }
    void onReadyToSend(sip::InviteSessionHandle, sip::SipMessage& message) override {
        message.addHeaderText("X-Ready", "1");
    }
    void onAnswer(sip::InviteSessionHandle, const sip::SipMessage&,
                  const sip::SdpContents& sdp) override {
        events.push_back("answer " + SdpHost(sdp));
    }
    void onOffer(sip::InviteSessionHandle h, const sip::SipMessage&,
                 const sip::SdpContents& sdp) override {
        events.push_back("offer " + SdpHost(sdp));
        if (onOfferDo) {
            onOfferDo(h);
        }
    }
    void onOfferRequired(sip::InviteSessionHandle h, const sip::SipMessage&) override {
        events.push_back("offer required");
        if (onOfferRequiredDo) {
            onOfferRequiredDo(h);
        }
    }
    void onOfferRejected(sip::InviteSessionHandle, const sip::SipMessage* r) override {
        events.push_back("offer rejected " + std::to_string(r ? CodeOf(*r) : 0));
    }
    void onInfo(sip::InviteSessionHandle h, const sip::SipMessage& info) override {
        events.push_back("info " + info.getBody());
        if (onInfoDo) {
            onInfoDo(h);
        }
    }
    void onInfoSuccess(sip::InviteSessionHandle, const sip::SipMessage& r) override {
        events.push_back("info success " + std::to_string(CodeOf(r)));
    }
    void onInfoFailure(sip::InviteSessionHandle, const sip::SipMessage& r) override {
        events.push_back("info failure " + std::to_string(CodeOf(r)));
    }
    void onRemoteSdpChanged(sip::InviteSessionHandle, const sip::SipMessage&,
                            const sip::SdpContents& sdp) override {
        events.push_back("remote sdp changed " + SdpHost(sdp));
    }
    void onSessionExpired(sip::InviteSessionHandle) override { events.push_back("expired"); }
    void onFlowTerminated(sip::InviteSessionHandle) override {
        events.push_back("flow terminated");
    }
    void onForkDestroyed(sip::ClientInviteSessionHandle h) override {
        events.push_back("fork destroyed " + std::to_string(h.getId()));
    }
    void onRefer(sip::InviteSessionHandle, sip::ServerSubscriptionHandle subscription,
                 const sip::SipMessage& refer) override {
        events.push_back("refer " + refer.header(sip::h_ReferTo).uri().toString() +
                         (refer.exists(sip::h_ReferredBy)
                              ? " by " + refer.header(sip::h_ReferredBy).uri().toString()
                              : ""));
        if (onReferDo) {
            onReferDo(subscription);
        }
    }
    void onReferNoSub(sip::InviteSessionHandle h, const sip::SipMessage& refer) override {
        events.push_back("refer nosub " + refer.header(sip::h_ReferTo).uri().toString());
        if (onReferNoSubDo) {
            onReferNoSubDo(h);
        }
    }
    void onReferAccepted(sip::InviteSessionHandle, sip::ClientSubscriptionHandle subscription,
                         const sip::SipMessage& r) override {
        events.push_back("refer accepted " + std::to_string(CodeOf(r)) +
                         (subscription.isValid() ? " with subscription" : ""));
    }
    void onReferRejected(sip::InviteSessionHandle, const sip::SipMessage& r) override {
        events.push_back("refer rejected " + std::to_string(CodeOf(r)));
    }

    static std::string TypeName(OfferAnswerType type) {
        static const char* const kNames[] = {"none", "offer", "answer"};
        return kNames[static_cast<int>(type)];
    }
    static std::string ReasonName(TerminatedReason reason) {
        static const char* const kNames[] = {"Error",        "Timeout",   "Replaced",
                                             "LocalBye",     "RemoteBye", "LocalCancel",
                                             "RemoteCancel", "Rejected",  "Referred"};
        return kNames[static_cast<int>(reason)];
    }

    std::vector<std::string> events;
    std::vector<sip::ClientInviteSessionHandle> clients;
    sip::ServerInviteSessionHandle server;
    std::function<void(sip::ServerInviteSessionHandle)> onNewServer;
    std::function<void(sip::InviteSessionHandle)> onOfferDo;
    std::function<void(sip::InviteSessionHandle)> onOfferRequiredDo;
    std::function<void(sip::ClientInviteSessionHandle)> onConnectedClient;
    std::function<void(sip::InviteSessionHandle)> onInfoDo;
    std::function<void(sip::ServerSubscriptionHandle)> onReferDo;
    std::function<void(sip::InviteSessionHandle)> onReferNoSubDo;
};

// A request the peer sends: to this agent's INVITE dialogs or outside any dialog.
struct PeerRequest {
    std::string method = "INVITE";
    std::string branch = "z9hG4bKpeer1";
    std::string uri = "sip:me@client.invalid:5060;transport=tcp";
    std::string from = "<sip:peer@example.com>;tag=pt";
    std::string to = "<sip:me@example.com>";
    std::string callId = "call-in-1";
    unsigned cseq = 1;
    std::string cseqMethod;  // the method's own when empty
    std::string body;
    std::string extra;
};

inline std::string Text(const PeerRequest& r) {
    return r.method + " " + r.uri +
           " SIP/2.0\r\n"
           "Via: SIP/2.0/TCP peer.example.com:5070;branch=" +
           r.branch +
           "\r\n"
           "Max-Forwards: 70\r\n"
           "From: " +
           r.from + "\r\nTo: " + r.to + "\r\nCall-ID: " + r.callId +
           "\r\nCSeq: " + std::to_string(r.cseq) + " " +
           (r.cseqMethod.empty() ? r.method : r.cseqMethod) +
           "\r\n"
           "Contact: <sip:peer@192.0.2.9:5070;transport=tcp>\r\n" +
           r.extra + (r.body.empty() ? "" : "Content-Type: application/sdp\r\n") +
           "Content-Length: " + std::to_string(r.body.size()) + "\r\n\r\n" + r.body;
}

// The peer's response to a request this agent sent, with the peer's To tag and Contact.
inline std::string ResponseTo(const sip::SipMessage& request, int code, const std::string& toTag,
                              const std::string& body = "", const std::string& extra = "") {
    std::string vias;
    for (const sip::Via& via : request.header(sip::h_Vias)) {
        std::string text;
        via.encode(text);
        vias += "Via: " + text + "\r\n";
    }
    std::string to = request.header(sip::h_To).toString();
    if (!toTag.empty() && !request.header(sip::h_To).exists(sip::p_tag)) {
        to += ";tag=" + toTag;
    }
    const bool dialog = code > 100 && code < 300;
    return "SIP/2.0 " + std::to_string(code) + " Reason\r\n" + vias +
           "From: " + request.header(sip::h_From).toString() + "\r\nTo: " + to +
           "\r\nCall-ID: " + request.header(sip::h_CallId).value() +
           "\r\nCSeq: " + std::to_string(request.header(sip::h_CSeq).sequence()) + " " +
           request.methodStr() + "\r\n" +
           (dialog ? "Contact: <sip:peer-" + toTag + "@192.0.2.9:5070;transport=tcp>\r\n"
                   : std::string()) +
           extra + (body.empty() ? "" : "Content-Type: application/sdp\r\n") +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// A request of this agent answered with a failure, as a table case: the handler's answer to
// onRequestRetry, the callbacks expected and when the request goes again.
struct RequestFailureCase {
    const char* name;
    int code;
    std::string headers;
    int handlerAnswer;
    std::vector<std::string> events;
    // Seconds until it is sent again; -1: never.
    int againAfter;
};

// The usage manager of LoopbackDum with a master profile and a recording invite handler.
class InviteSessionFixture : public ::testing::Test, public LoopbackDum {
protected:
    InviteSessionFixture() {
        profile->setDefaultFrom(sip::NameAddr("<sip:me@example.com>"));
        profile->addSupportedOptionTag(sip::MakeToken("timer"));
        dum.setMasterProfile(profile);
        dum.setInviteSessionHandler(&handler);
    }

    std::vector<std::string> takeEvents() {
        std::vector<std::string> out;
        out.swap(handler.events);
        return out;
    }

    // After a failure answer: the request sent again exactly `seconds` later (at once for 0), or
    // none within 4000 s when `seconds` is negative (then null).
    std::unique_ptr<sip::SipMessage> takeSentAgainAfter(int seconds) {
        if (seconds < 0) {
            advance(std::chrono::seconds(4000));
            EXPECT_TRUE(transport.sent.empty()) << "never sent again";
            return nullptr;
        }
        if (seconds > 0) {
            advance(std::chrono::seconds(seconds - 1));
            EXPECT_TRUE(transport.sent.empty()) << "not sent again before " << seconds << " s";
            advance(std::chrono::seconds(1));
        }
        return take();
    }

    // Calls out with an offer (or none) and returns the INVITE as sent.
    std::unique_ptr<sip::SipMessage> callOut(bool withOffer = true,
                                             std::unique_ptr<sip::AppDialogSet> app = nullptr) {
        sip::DialogUsageManager::InviteSessionOptions options;
        options.appDialogSet = std::move(app);
        options.target = sip::NameAddr("<sip:peer@example.com>");
        if (withOffer) {
            options.offer = MakeSdp("192.0.2.1");
        }
        dum.send(dum.makeInviteSession(std::move(options)));
        return take();
    }

    // The peer calls in; returns the session this agent made for it.
    sip::ServerInviteSessionHandle callIn(bool withOffer = true) {
        PeerRequest invite;
        if (withOffer) {
            invite.body = SdpText("192.0.2.9");
        }
        receive(Text(invite));
        return handler.server;
    }
    // An ACK or BYE from the peer in the dialog of an incoming call whose 2xx was `ok`.
    std::string inDialog(const sip::SipMessage& ok, const std::string& method, unsigned cseq,
                         const std::string& body = "", const std::string& branch = "") {
        PeerRequest request;
        request.method = method;
        request.branch = branch.empty() ? "z9hG4bKpeer-" + method + std::to_string(cseq) : branch;
        request.to = ok.header(sip::h_To).toString();
        request.cseq = cseq;
        request.body = body;
        return Text(request);
    }

    std::shared_ptr<sip::MasterProfile> profile = std::make_shared<sip::MasterProfile>();
    RecordingInviteHandler handler;
};

}  // namespace sipstacktest
