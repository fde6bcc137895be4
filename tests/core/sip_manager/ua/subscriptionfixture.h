#pragma once

// The subscription layer over the real usage manager, transaction layer and a loopback
// transport under virtual time: the test plays the notifier with raw SIP.

#include <gtest/gtest.h>

#include <any>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "loopbacktransport.h"
#include "sip_manager/ua/isipnotifier.h"
#include "sipstack/dum/dialogusagemanager.h"
#include "sipstack/dum/masterprofile.h"
#include "sipstack/dum/userprofile.h"
#include "sipstack/message/sipmessage.h"
#include "sipstack/transaction/transactioncontroller.h"
#include "support/virtualeventloop.h"

namespace mdl::testing {

// Records the notifications the SIP layer posts.
class RecordingNotifier : public ISipNotifier {
public:
    void Post(const std::wstring& name, std::any value) override {
        names.push_back(name);
        values.push_back(std::any_cast<std::map<std::string, std::any>>(value));
    }
    std::vector<std::wstring> names;
    std::vector<std::map<std::string, std::any>> values;
};

class SubscriptionFixture : public ::testing::Test {
protected:
    static constexpr sip::FlowKey kFlow = 5;

    SubscriptionFixture() {
        auto master = std::make_shared<sip::MasterProfile>();
        master->addAllowedMethod(sip::NOTIFY);
        for (const char* type :
             {"application/pidf+xml", "application/dialog-info+xml",
              "application/simple-message-summary", "application/orlisk-queue-statistics+xml",
              "application/conference-info+xml", "application/rlmi+xml", "multipart/related"}) {
            master->addSupportedMimeType(sip::NOTIFY, sip::Mime(type));
        }
        dum.setMasterProfile(master);
        profile->setDefaultFrom(sip::NameAddr("<sip:alice@example.com>"));
        profile->setDefaultSubscriptionTime(600);
        SetSipNotifier(notifier);
    }
    ~SubscriptionFixture() override { SetSipNotifier({}); }

    void pump() {
        for (int i = 0; i < 10; ++i) {
            while (dum.process()) {
            }
            if (loop.RunPending() == 0) {
                break;
            }
        }
    }
    void advance(std::chrono::milliseconds duration) {
        loop.AdvanceBy(duration);
        pump();
    }

    // The next request or response the agent sent.
    std::unique_ptr<sip::SipMessage> sent() {
        pump();
        return transport.take().parsed();
    }
    bool nothingSent() {
        pump();
        return transport.sent.empty();
    }

    // The notifier's answer to the SUBSCRIBE `request`, in the dialog tagged "srv".
    void answer(const sip::SipMessage& request, int code, const std::string& extra = "") {
        std::string via;
        request.header(sip::h_Vias).front().encode(via);
        std::string text = "SIP/2.0 " + std::to_string(code) + " Reason\r\nVia: " + via + "\r\n" +
                           "From: " + request.header(sip::h_From).toString() + "\r\n" +
                           "To: " + request.header(sip::h_To).toString() +
                           (request.header(sip::h_To).exists(sip::p_tag) ? "" : ";tag=srv") +
                           "\r\n" + "Call-ID: " + request.header(sip::h_CallId).value() + "\r\n" +
                           "CSeq: " + std::to_string(request.header(sip::h_CSeq).sequence()) + " " +
                           request.methodStr() + "\r\n" +
                           "Contact: <sip:notifier@192.0.2.9:5061;transport=tls>\r\n" +
                           (code / 100 == 2 ? "Expires: 600\r\n" : "") + extra +
                           "Content-Length: 0\r\n\r\n";
        controller.receive(sip::SipMessage::make(text), kFlow);
        pump();
    }

    // A NOTIFY of the notifier in the dialog of `subscribe`; returns the status code of the
    // agent's answer.
    int notify(const sip::SipMessage& subscribe, const std::string& state,
               const std::string& type = "", const std::string& body = "",
               const std::string& tag = "srv") {
        return ReceiveAndTakeAnswer(notifyText(subscribe, state, type, body, tag), "NOTIFY");
    }

    // The text of such a NOTIFY, with the next CSeq.
    std::string notifyText(const sip::SipMessage& subscribe, const std::string& state,
                           const std::string& type = "", const std::string& body = "",
                           const std::string& tag = "srv") {
        const std::string event = subscribe.header(sip::h_Event).value();
        const std::string cseq = std::to_string(++notifyCSeq);
        std::string text =
            "NOTIFY sip:alice@client.invalid:5060 SIP/2.0\r\n"
            "Via: SIP/2.0/TLS 192.0.2.9:5061;branch=z9hG4bKn" +
            cseq + "\r\nMax-Forwards: 70\r\n" + "From: " + subscribe.header(sip::h_To).toString() +
            ";tag=" + tag + "\r\nTo: " + subscribe.header(sip::h_From).toString() + "\r\n" +
            "Call-ID: " + subscribe.header(sip::h_CallId).value() + "\r\n" + "CSeq: " + cseq +
            " NOTIFY\r\n" + "Event: " + event + "\r\n" + "Subscription-State: " + state + "\r\n" +
            "Contact: <sip:notifier@192.0.2.9:5061;transport=tls>\r\n";
        if (!type.empty()) {
            text += "Content-Type: " + type + "\r\n";
        }
        text += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        return text;
    }

    // Feeds a request from the peer and takes the status code of our answer to it out of what
    // was sent: a request its listeners caused may go out before the answer. 0 when unanswered.
    int ReceiveAndTakeAnswer(const std::string& text, const char* method) {
        controller.receive(sip::SipMessage::make(text), kFlow);
        pump();
        for (auto it = transport.sent.begin(); it != transport.sent.end(); ++it) {
            if (it->text.rfind("SIP/2.0 ", 0) == 0) {
                const int code = it->parsed()->header(sip::h_StatusLine).statusCode();
                transport.sent.erase(it);
                return code;
            }
        }
        ADD_FAILURE() << "the " << method << " was not answered";
        return 0;
    }

    testsupport::VirtualEventLoop loop;
    sipstacktest::LoopbackTransport transport;
    std::shared_ptr<sip::UserProfile> profile = std::make_shared<sip::UserProfile>();
    sip::DialogUsageManager dum{controller};
    sip::TransactionController controller{transport, dum};
    std::shared_ptr<RecordingNotifier> notifier = std::make_shared<RecordingNotifier>();
    unsigned notifyCSeq = 0;
};

}  // namespace mdl::testing
