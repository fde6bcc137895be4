#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "invitesessionfixture.h"
#include "sipstack/dum/clientsubscription.h"
#include "sipstack/dum/clientsubscriptionhandler.h"
#include "sipstack/message/sipmessage.h"

namespace sipstacktest {

// Records the subscriber-side callbacks as short lines ("active <body>", "retry 30",
// "terminated 481", "terminated notify rejected") and runs the reactions a test sets.
class RecordingClientSubscriptionHandler : public sip::ClientSubscriptionHandler {
public:
    void onUpdatePending(sip::ClientSubscriptionHandle h, const sip::SipMessage& n, bool) override {
        last = h;
        events.push_back("pending");
        react(h, n);
    }
    void onUpdateActive(sip::ClientSubscriptionHandle h, const sip::SipMessage& n,
                        bool outOfOrder) override {
        last = h;
        events.push_back("active " + n.getBody() + (outOfOrder ? " out of order" : ""));
        react(h, n);
    }
    void onUpdateExtension(sip::ClientSubscriptionHandle h, const sip::SipMessage& n,
                           bool) override {
        last = h;
        events.push_back("extension");
        react(h, n);
    }
    int onRequestRetry(sip::ClientSubscriptionHandle h, int seconds,
                       const sip::SipMessage&) override {
        last = h;
        events.push_back("retry " + std::to_string(seconds));
        return retryAnswer;
    }
    void onTerminated(sip::ClientSubscriptionHandle h, const sip::SipMessage* m) override {
        EXPECT_TRUE(h.isValid()) << "the handle is valid during onTerminated";
        std::string what = "here";
        if (m != nullptr && m->isResponse()) {
            what = std::to_string(CodeOf(*m));
        } else if (m != nullptr) {
            what = "notify " + m->header(sip::h_SubscriptionState).param(sip::p_reason);
        }
        events.push_back("terminated " + what);
    }
    void onNewSubscription(sip::ClientSubscriptionHandle h, const sip::SipMessage& n) override {
        last = h;
        forks.push_back(h);
        events.push_back("new " + n.header(sip::h_From).param(sip::p_tag));
    }
    void onReadyToSend(sip::ClientSubscriptionHandle, sip::SipMessage& message) override {
        message.addHeaderText("X-Sub-Ready", "1");
    }
    void onNotifyNotReceived(sip::ClientSubscriptionHandle h) override {
        last = h;
        events.push_back("no notify");
    }
    void onFlowTerminated(sip::ClientSubscriptionHandle) override {
        events.push_back("flow terminated");
    }

    std::vector<std::string> take() {
        std::vector<std::string> out;
        out.swap(events);
        return out;
    }

    std::vector<std::string> events;
    std::vector<sip::ClientSubscriptionHandle> forks;
    sip::ClientSubscriptionHandle last;
    int retryAnswer = -1;
    // Runs inside each update callback: the test answers the NOTIFY here.
    std::function<void(sip::ClientSubscriptionHandle, const sip::SipMessage&)> onUpdateDo;

private:
    void react(sip::ClientSubscriptionHandle h, const sip::SipMessage& n) {
        if (onUpdateDo) {
            onUpdateDo(h, n);
        }
    }
};

// What a notifier puts in one NOTIFY.
struct NotifyParts {
    std::string toTag = "n1";
    unsigned cseq = 1;
    std::string state = "active;expires=600";
    std::string body;
    std::string event = "presence";
    std::string contentType = "application/pidf+xml";
    std::string extra;
};

// The subscriber side under virtual time: this agent subscribes to bob's presence and the test
// plays the notifier (and its forks) with raw SIP text.
class SubscriptionFixture : public InviteSessionFixture {
protected:
    SubscriptionFixture() {
        profile->addAllowedMethod(sip::NOTIFY);
        profile->addSupportedMimeType(sip::NOTIFY, sip::Mime("application", "pidf+xml"));
        dum.addClientSubscriptionHandler("presence", &subscriptions);
    }

    // Sends the SUBSCRIBE and returns it as sent.
    std::unique_ptr<sip::SipMessage> subscribe(unsigned expires = 600,
                                               const std::string& event = "presence") {
        auto request = dum.makeSubscription(sip::NameAddr("<sip:bob@example.com>"), nullptr, event,
                                            expires, nullptr);
        request->header(sip::h_Accepts).push_back(sip::Mime("application", "pidf+xml"));
        dum.send(request);
        return take();
    }

    // A NOTIFY of the subscription `subscribe` made, from the fork with `parts.toTag`.
    static std::string Notify(const sip::SipMessage& subscribe, const NotifyParts& parts) {
        std::string from = subscribe.header(sip::h_To).toString();
        if (!subscribe.header(sip::h_To).exists(sip::p_tag)) {
            from += ";tag=" + parts.toTag;
        }
        return "NOTIFY sip:me@192.0.2.1:5060;transport=tcp SIP/2.0\r\n"
               "Via: SIP/2.0/TCP notifier.example.com:5070;branch=z9hG4bKn" +
               parts.toTag + std::to_string(parts.cseq) +
               "\r\n"
               "Max-Forwards: 70\r\n"
               "From: " +
               from + "\r\nTo: " + subscribe.header(sip::h_From).toString() +
               "\r\nCall-ID: " + subscribe.header(sip::h_CallId).value() +
               "\r\nCSeq: " + std::to_string(parts.cseq) +
               " NOTIFY\r\n"
               "Contact: <sip:bob-" +
               parts.toTag +
               "@192.0.2.9:5070;transport=tcp>\r\n"
               "Event: " +
               parts.event + "\r\n" +
               (parts.state.empty() ? "" : "Subscription-State: " + parts.state + "\r\n") +
               parts.extra +
               (parts.body.empty() ? "" : "Content-Type: " + parts.contentType + "\r\n") +
               "Content-Length: " + std::to_string(parts.body.size()) + "\r\n\r\n" + parts.body;
    }

    // The notifier accepts `subscribe` (from the fork `toTag`) and sends the first NOTIFY;
    // returns the subscription's handle. The 200 to the NOTIFY is taken.
    sip::ClientSubscriptionHandle establish(const sip::SipMessage& subscribe,
                                            const std::string& toTag = "n1",
                                            const std::string& body = "open") {
        receive(ResponseTo(subscribe, 200, toTag, "", "Expires: 600\r\n"));
        NotifyParts parts;
        parts.toTag = toTag;
        parts.body = body;
        receive(Notify(subscribe, parts));
        EXPECT_EQ(sentSummary(), std::vector<std::string>{"200 NOTIFY"});
        subscriptions.take();
        return subscriptions.last;
    }

    RecordingClientSubscriptionHandler subscriptions;
};

}  // namespace sipstacktest
