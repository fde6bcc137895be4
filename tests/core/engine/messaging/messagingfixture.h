#pragma once

// The messaging service over the real MESSAGE user agent, usage manager and transaction layer
// with a loopback transport under virtual time: the test plays the peers with raw SIP.

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "../../sip_manager/ua/subscriptionfixture.h"
#include "engine/core/iuaservices.h"
#include "engine/messaging/imchannel.h"
#include "engine/messaging/immanager.h"
#include "sip_manager/ua/isipengine.h"
#include "sip_manager/ua/messageua.h"
#include "sip_manager/ua/mwiuac.h"
#include "sip_manager/ua/presenceuac.h"
#include "sip_manager/ua/queueuac.h"
#include "sipstack/dum/masterprofile.h"
#include "support/fakeuseraccount.h"
#include "support/memorysettingsmanager.h"
#include "support/partialuaservices.h"

namespace messagingtest {

// The peer the tests play.
inline const std::string kBob = "<sip:bob@example.com>";

// The user agent as the messaging services use it: pages, the peers' presence and the mailbox
// and queue subscriptions.
class MessagingAgent final : public testsupport::PartialUaServices,
                             public mdl::ISipEngine,
                             public mdl::ISipImAccounts {
public:
    explicit MessagingAgent(sip::DialogUsageManager& dum)
        : PartialUaServices(dum, "a messaging service"),
          ua_(dum, *this, *this),
          presence_(dum),
          mwi_(dum),
          queues_(dum) {
        dum.setClientPagerMessageHandler(&ua_);
        dum.setServerPagerMessageHandler(&ua_);
        dum.addClientSubscriptionHandler("presence", &presence_);
        dum.addClientSubscriptionHandler("message-summary", &mwi_);
        dum.addClientSubscriptionHandler("orlisk-queue-statistics", &queues_);
    }

    // The one account's service; incoming MESSAGEs act with the master profile.
    std::shared_ptr<mdl::ISipImManager> service;

    std::shared_ptr<mdl::ISipImManager> FindImManager(
        const std::shared_ptr<sip::UserProfile>&) override {
        return service;
    }
    std::shared_ptr<sip::UserProfile> FindUserProfile(const sip::SipMessage&) override {
        return nullptr;
    }

    mdl::MessageUa& GetMessageUa() override { return ua_; }
    mdl::IPresenceUac& GetPresenceUac() override { return presence_; }
    mdl::IMwiUac& GetMwiUac() override { return mwi_; }
    mdl::IQueueUac& GetQueueUac() override { return queues_; }

private:
    mdl::MessageUa ua_;
    mdl::PresenceUac presence_;
    mdl::MwiUac mwi_;
    mdl::QueueUac queues_;
};

// What a channel reported, in order, as short texts.
struct ChannelLog {
    void Follow(mdl::IImChannel& channel) {
        channel.ConnectMessageReceived(
            [this](const std::wstring& text) { events.push_back(L"received " + text); });
        channel.ConnectMessageAccepted([this] { events.push_back(L"accepted"); });
        channel.ConnectMessageFailed([this](int code, const std::wstring& text) {
            events.push_back(L"failed " + std::to_wstring(code) + L" " + text);
        });
        channel.ConnectRemoteComposing([this] { events.push_back(L"composing"); });
        channel.ConnectRemoteComposingStopped([this] { events.push_back(L"stopped"); });
    }
    std::vector<std::wstring> Take() { return std::exchange(events, {}); }
    std::vector<std::wstring> events;
};

class MessagingFixture : public mdl::testing::SubscriptionFixture {
protected:
    MessagingFixture() {
        auto master = dum.getMasterProfile();
        master->addAllowedMethod(sip::MESSAGE);
        for (const char* type :
             {"text/plain", "message/imdn+xml", "application/im-iscomposing+xml"}) {
            master->addSupportedMimeType(sip::MESSAGE, sip::Mime(type));
        }
        master->setDefaultFrom(sip::NameAddr("<sip:alice@example.com>"));
        account.SetUserAgent(&agent);
        account.SetIdentity(L"messaging-test", master);
        agent.service = manager;
        manager->ConnectChannelCreated([this](mdl::IImChannel* channel, bool incoming) {
            channels.emplace_back(channel);
            created.push_back(incoming);
            log.Follow(*channel);
        });
    }
    ~MessagingFixture() override {
        channels.clear();
        agent.service.reset();
    }

    // A MESSAGE from `from` (a name-address with its tag) to alice; returns the answer's code.
    int receive(const std::string& from, const std::string& type, const std::string& body,
                const std::string& extra = "", const std::string& to = "<sip:alice@example.com>") {
        const std::string cseq = std::to_string(++receivedCount);
        std::string text =
            "MESSAGE sip:alice@client.invalid:5060 SIP/2.0\r\n"
            "Via: SIP/2.0/TLS 192.0.2.9:5061;branch=z9hG4bKm" +
            cseq + "\r\nMax-Forwards: 70\r\nFrom: " + from + ";tag=p" + cseq + "\r\nTo: " + to +
            "\r\nCall-ID: in" + cseq + "@192.0.2.9\r\nCSeq: 1 MESSAGE\r\n" + extra;
        if (!type.empty()) {
            text += "Content-Type: " + type + "\r\n";
        }
        text += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        return ReceiveAndTakeAnswer(text, "MESSAGE");
    }

    // The peer's final answer to a page, with `extra` header lines (a Contact, say).
    void reply(const sip::SipMessage& request, int code, const std::string& extra = "") {
        std::string via;
        request.header(sip::h_Vias).front().encode(via);
        controller.receive(
            sip::SipMessage::make(
                "SIP/2.0 " + std::to_string(code) + " Reason " + std::to_string(code) +
                "\r\nVia: " + via + "\r\nFrom: " + request.header(sip::h_From).toString() +
                "\r\nTo: " + request.header(sip::h_To).toString() +
                ";tag=peer\r\nCall-ID: " + request.header(sip::h_CallId).value() +
                "\r\nCSeq: " + std::to_string(request.header(sip::h_CSeq).sequence()) +
                " MESSAGE\r\n" + extra + "Content-Length: 0\r\n\r\n"),
            kFlow);
        pump();
    }

    // Each conversation's peer watches presence: its SUBSCRIBEs go out beside the pages, and
    // these tests leave them unanswered.
    void dropSubscribes() {
        pump();
        std::erase_if(transport.sent, [](const auto& message) {
            return message.text.starts_with("SUBSCRIBE ") &&
                   message.text.find("\r\nEvent: presence\r\n") != std::string::npos;
        });
    }
    std::unique_ptr<sip::SipMessage> sent() {
        dropSubscribes();
        return SubscriptionFixture::sent();
    }
    bool nothingSent() {
        dropSubscribes();
        return SubscriptionFixture::nothingSent();
    }

    // The pages sent so far, answered 200 each.
    std::vector<std::unique_ptr<sip::SipMessage>> acceptAll() {
        std::vector<std::unique_ptr<sip::SipMessage>> pages;
        dropSubscribes();
        while (!transport.sent.empty()) {
            pages.push_back(transport.take().parsed());
            reply(*pages.back(), 200);
        }
        return pages;
    }

    mdl::ImChannel& only() {
        EXPECT_EQ(channels.size(), 1u);
        return static_cast<mdl::ImChannel&>(*channels.front());
    }

    testsupport::MemorySettingsManager settings;
    testsupport::FakeUserAccount account{nullptr, settings};
    MessagingAgent agent{dum};
    std::shared_ptr<mdl::ImManager> manager = std::make_shared<mdl::ImManager>(&account);
    // The chat windows: they own the channels announced to them.
    std::vector<std::unique_ptr<mdl::IImChannel>> channels;
    std::vector<bool> created;
    ChannelLog log;
    unsigned receivedCount = 0;
};

}  // namespace messagingtest
