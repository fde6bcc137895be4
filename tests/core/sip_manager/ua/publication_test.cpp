// Publication (RFC 3903) through the PUBLISH client: the usage keeps the state published,
// publishes again after failures with a growing delay, gives up on a refusal, and publishes a
// state set before its first answer once that answer comes.
#include "sip_manager/ua/publishuac.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "sip_manager/bodies/pidfcontents.h"
#include "sip_manager/ua/ipublicationusage.h"
#include "subscriptionfixture.h"

namespace mdl {
namespace {

using namespace std::chrono_literals;

class PublicationTest : public testing::SubscriptionFixture {
protected:
    PublicationTest() {
        dum.addClientPublicationHandler("presence", &uac);
        body.NewData()->SetNote(L"in a meeting");
    }

    void publish(const std::optional<std::string>& sipIfMatch = std::nullopt) {
        usage = uac.Publish(sip::NameAddr("<sip:alice@example.com>"), profile, body, L"presence",
                            600, sipIfMatch);
        connections.push_back(usage->ConnectOnTerminated(
            [this](long code) { events.push_back("terminated " + std::to_string(code)); }));
        connections.push_back(
            usage->ConnectOnStopped([this](IStoppableUsage&) { events.push_back("stopped"); }));
    }
    // Answers the next PUBLISH; returns it.
    std::unique_ptr<sip::SipMessage> answerNext(int code, const std::string& etag = "") {
        auto request = sent();
        EXPECT_EQ(request->method(), sip::PUBLISH);
        answer(*request, code, etag.empty() ? "" : "SIP-ETag: " + etag + "\r\n");
        return request;
    }

    PublishUac uac{dum};
    PidfContents body;
    std::shared_ptr<IPublicationUsage> usage;
    std::vector<std::string> events;
    std::vector<boost::signals2::scoped_connection> connections;
};

TEST_F(PublicationTest, ThePublishCarriesTheStateAndTheGivenEntityTag) {
    publish("tag-0");
    auto request = answerNext(200, "tag-1");
    EXPECT_EQ(request->header(sip::h_Event).value(), "presence");
    EXPECT_EQ(request->header(sip::h_Expires).value(), 600u);
    EXPECT_EQ(request->header(sip::h_SIPIfMatch).value(), "tag-0");
    ASSERT_NE(request->getContents(), nullptr);
    EXPECT_NE(request->getContents()->getBodyData().find("in a meeting"), std::string::npos);
    EXPECT_EQ(usage->GetSipIfMatch(), std::optional<std::string>("tag-1"));
    EXPECT_TRUE(events.empty()) << "a success raises no signal";
}

// A state set before the first PUBLISH is answered has no entity tag to go under yet: the last
// one set goes out once the answer brings the tag, and nothing else does.
TEST_F(PublicationTest, AStateSetBeforeTheFirstAnswerFollowsIt) {
    publish();
    const auto first = sent();
    for (const wchar_t* note : {L"on the phone", L"out for lunch"}) {
        PidfContents next;
        next.NewData()->SetNote(note);
        usage->Update(next);
    }
    EXPECT_TRUE(nothingSent()) << "one PUBLISH at a time";
    answer(*first, 200, "SIP-ETag: tag-1\r\n");
    auto update = answerNext(200, "tag-2");
    EXPECT_EQ(update->header(sip::h_SIPIfMatch).value(), "tag-1");
    ASSERT_NE(update->getContents(), nullptr);
    EXPECT_NE(update->getContents()->getBodyData().find("out for lunch"), std::string::npos);
    advance(1s);
    EXPECT_TRUE(nothingSent());
    EXPECT_EQ(usage->GetSipIfMatch(), std::optional<std::string>("tag-2"));
}

TEST_F(PublicationTest, AFailurePublishesAgainWithAGrowingDelay) {
    publish();
    answerNext(200, "tag-1");
    usage->Update(body);
    answerNext(480);
    EXPECT_EQ(events, std::vector<std::string>{"terminated 480"});
    advance(9900ms);
    EXPECT_TRUE(nothingSent());
    advance(200ms);
    auto again = answerNext(480);
    EXPECT_EQ(again->header(sip::h_SIPIfMatch).value(), "tag-1") << "the last entity tag";
    advance(19900ms);
    EXPECT_TRUE(nothingSent()) << "the second wait is twice as long";
    advance(200ms);
    answerNext(200, "tag-2");
    EXPECT_EQ(usage->GetSipIfMatch(), std::optional<std::string>("tag-2"));
}

TEST_F(PublicationTest, ARefusalIsReportedAndNotRepeated) {
    for (int code : {403, 489}) {
        SCOPED_TRACE(code);
        events.clear();
        publish();
        answerNext(code);
        EXPECT_EQ(events, std::vector<std::string>{"terminated " + std::to_string(code)});
        advance(std::chrono::minutes(30));
        EXPECT_TRUE(nothingSent());
    }
}

TEST_F(PublicationTest, StopRemovesTheStateAndReportsWithTheAnswer) {
    publish();
    answerNext(200, "tag-1");
    usage->Stop();
    auto remove = sent();
    EXPECT_EQ(remove->header(sip::h_Expires).value(), 0u);
    EXPECT_TRUE(events.empty());
    answer(*remove, 200);
    EXPECT_EQ(events, std::vector<std::string>{"stopped"});
    usage->Stop();
    advance(1s);
    EXPECT_EQ(events, std::vector<std::string>{"stopped"}) << "a second stop does nothing";
}

TEST_F(PublicationTest, AStopDuringTheWaitCancelsThePublishingAgain) {
    publish();
    answerNext(480);
    usage->Stop();
    advance(10ms);
    EXPECT_EQ(events, (std::vector<std::string>{"terminated 480", "stopped"}));
    advance(1min);
    EXPECT_TRUE(nothingSent());
}

TEST_F(PublicationTest, AListenerMayDropTheUsageOnItsFailure) {
    publish();
    boost::signals2::scoped_connection dropper =
        usage->ConnectOnTerminated([this](long) { usage.reset(); });
    answerNext(403);
    EXPECT_EQ(usage, nullptr);
    advance(1min);
    EXPECT_TRUE(nothingSent());
}

}  // namespace
}  // namespace mdl
