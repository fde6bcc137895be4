// Instant messages over MESSAGE: the pages an account sends and their outcomes, and incoming
// MESSAGEs answered by the account's instant-message service.
#include "sip_manager/ua/messageua.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sip_manager/ua/isipengine.h"
#include "sip_manager/ua/isipimaccounts.h"
#include "sipstack/dum/clientpagermessage.h"
#include "sipstack/message/contents.h"
#include "subscriptionfixture.h"

namespace mdl {
namespace {

class NoEngine : public ISipEngine {
public:
    std::shared_ptr<sip::UserProfile> FindUserProfile(const sip::SipMessage&) override {
        return nullptr;
    }
};

class RecordingService : public ISipImManager {
public:
    void OnMessageDelivered(const sip::NameAddr& to, const sip::SipMessage& response) override {
        events.push_back("delivered " + to.uri().user() + " " +
                         std::to_string(response.header(sip::h_StatusLine).statusCode()));
    }
    void OnMessageFailed(const sip::NameAddr&, const sip::SipMessage& response,
                         std::unique_ptr<sip::Contents> body) override {
        events.push_back("failed " +
                         std::to_string(response.header(sip::h_StatusLine).statusCode()) + " " +
                         body->getBodyData());
    }
    void OnIncomingMessage(Responder respond, const sip::SipMessage& request) override {
        events.push_back("incoming " + request.getBody());
        respond(answer);
    }
    int answer = 200;
    std::vector<std::string> events;
};

class Accounts : public ISipImAccounts {
public:
    std::shared_ptr<ISipImManager> FindImManager(
        const std::shared_ptr<sip::UserProfile>& profile) override {
        auto it = services.find(profile.get());
        return it == services.end() ? nullptr : it->second;
    }
    std::map<const sip::UserProfile*, std::shared_ptr<ISipImManager>> services;
};

class MessageUaTest : public testing::SubscriptionFixture {
protected:
    MessageUaTest() {
        dum.getMasterProfile()->addAllowedMethod(sip::MESSAGE);
        dum.getMasterProfile()->addSupportedMimeType(sip::MESSAGE, sip::Mime("text", "plain"));
        dum.getMasterProfile()->setDefaultFrom(
            sip::NameAddr("<sip:alice@example.com:5061;transport=tls>"));
        dum.setClientPagerMessageHandler(&ua);
        dum.setServerPagerMessageHandler(&ua);
        accounts.services[profile.get()] = service;
    }

    // A MESSAGE from bob; returns the agent's answer.
    std::unique_ptr<sip::SipMessage> incoming(const std::string& text) {
        controller.receive(
            sip::SipMessage::make(
                "MESSAGE sip:alice@client.invalid:5060 SIP/2.0\r\n"
                "Via: SIP/2.0/TLS 192.0.2.9:5061;branch=z9hG4bKm1\r\nMax-Forwards: 70\r\n"
                "From: <sip:bob@example.com>;tag=b1\r\nTo: <sip:alice@example.com>\r\n"
                "Call-ID: m1@192.0.2.9\r\nCSeq: 1 MESSAGE\r\n"
                "Contact: <sip:bob@192.0.2.9:5061>\r\nContent-Type: text/plain\r\n"
                "Content-Length: " +
                std::to_string(text.size()) + "\r\n\r\n" + text),
            kFlow);
        return sent();
    }

    void page(sip::ClientPagerMessageHandle handle, const std::string& text) {
        handle->page(sip::Contents::createContents(sip::Mime("text", "plain"), text));
    }

    NoEngine engine;
    Accounts accounts;
    std::shared_ptr<RecordingService> service = std::make_shared<RecordingService>();
    MessageUa ua{dum, engine, accounts};
};

TEST_F(MessageUaTest, APageCarriesReplyToTheGruuOrTheDefaultFrom) {
    profile->setDefaultFrom(sip::NameAddr("<sip:alice@example.com;x=1>"));
    page(ua.CreatePagerMessage(sip::NameAddr("<sip:bob@example.com>"), profile), "hi");
    auto first = sent();
    EXPECT_EQ(first->header(sip::h_ReplyTo).uri().toString(), "sip:alice@example.com;x=1");
    profile->setPublicGruu(sip::Uri("sip:alice@example.com;gr=urn:uuid:1"));
    page(ua.CreatePagerMessage(sip::NameAddr("<sip:bob@example.com>"), profile), "hi");
    auto second = sent();
    EXPECT_EQ(second->header(sip::h_ReplyTo).uri().toString(),
              "sip:alice@example.com;gr=urn:uuid:1");
}

TEST_F(MessageUaTest, OutcomesReachTheAccountsServiceOnePerPage) {
    auto pager = ua.CreatePagerMessage(sip::NameAddr("<sip:bob@example.com>"), profile);
    page(pager, "one");
    answer(*sent(), 200);
    EXPECT_EQ(service->events, std::vector<std::string>{"delivered bob 200"});
    service->events.clear();
    page(pager, "two");
    page(pager, "three");
    answer(*sent(), 480);
    EXPECT_EQ(service->events, (std::vector<std::string>{"failed 480 two", "failed 480 three"}));
}

TEST_F(MessageUaTest, AnIncomingMessageIsAnsweredByTheService) {
    accounts.services[dum.getMasterProfile().get()] = service;
    EXPECT_EQ(incoming("hello")->header(sip::h_StatusLine).statusCode(), 200);
    EXPECT_EQ(service->events, std::vector<std::string>{"incoming hello"});
}

TEST_F(MessageUaTest, AMessageNoConversationTakesIsRedirectedToTheAddressOfRecord) {
    accounts.services[dum.getMasterProfile().get()] = service;
    service->answer = 302;
    auto response = incoming("hello");
    EXPECT_EQ(response->header(sip::h_StatusLine).statusCode(), 302);
    ASSERT_EQ(response->header(sip::h_Contacts).size(), 1u);
    EXPECT_EQ(response->header(sip::h_Contacts).front().uri().toString(),
              "sip:alice@example.com:5061");
}

TEST_F(MessageUaTest, AMessageForNoAccountIsAnswered404) {
    EXPECT_EQ(incoming("hello")->header(sip::h_StatusLine).statusCode(), 404);
    EXPECT_TRUE(service->events.empty());
}

}  // namespace
}  // namespace mdl
