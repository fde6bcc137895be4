#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "invitesessionfixture.h"
#include "sipstack/dum/clientpublication.h"
#include "sipstack/dum/clientpublicationhandler.h"
#include "sipstack/dum/usageuseexception.h"
#include "sipstack/message/contents.h"

namespace sip {
namespace {

using namespace std::chrono_literals;
using sipstacktest::CodeOf;
using sipstacktest::RequestFailureCase;
using sipstacktest::ResponseTo;
using Events = std::vector<std::string>;

class RecordingPublicationHandler : public ClientPublicationHandler {
public:
    void onSuccess(ClientPublicationHandle h, const SipMessage& r) override {
        last = h;
        events.push_back("success " + std::to_string(CodeOf(r)));
    }
    void onRemove(ClientPublicationHandle h, const SipMessage& r) override {
        EXPECT_TRUE(h.isValid());
        events.push_back("remove " + std::to_string(CodeOf(r)));
    }
    void onFailure(ClientPublicationHandle h, const SipMessage& r) override {
        EXPECT_TRUE(h.isValid());
        events.push_back("failure " + std::to_string(CodeOf(r)));
    }
    int onRequestRetry(ClientPublicationHandle, int seconds, const SipMessage&) override {
        events.push_back("retry " + std::to_string(seconds));
        return retryAnswer;
    }
    std::vector<std::string> take() {
        std::vector<std::string> out;
        out.swap(events);
        return out;
    }

    Events events;
    ClientPublicationHandle last;
    int retryAnswer = -1;
};

std::unique_ptr<Contents> Pidf(const std::string& status) {
    return Contents::createContents(Mime("application", "pidf+xml"),
                                    "<presence>" + status + "</presence>");
}

class PublicationTest : public sipstacktest::InviteSessionFixture {
protected:
    PublicationTest() { dum.addClientPublicationHandler("presence", &publications); }

    // Publishes `status` for 600 s; returns the PUBLISH as sent.
    std::unique_ptr<SipMessage> publish(const std::string& status = "open") {
        request = dum.makePublication(NameAddr("<sip:me@example.com>"), nullptr, *Pidf(status),
                                      "presence", 600, nullptr);
        dum.send(request);
        return take();
    }
    // The server's 2xx with an entity tag.
    void accept(const SipMessage& publish, const std::string& etag, unsigned expires = 600) {
        receive(
            ResponseTo(publish, 200, "p1", "",
                       "SIP-ETag: " + etag + "\r\nExpires: " + std::to_string(expires) + "\r\n"));
    }
    // A published state with the tag "e1"; returns the handle.
    ClientPublicationHandle published() {
        accept(*publish(), "e1");
        publications.take();
        return publications.last;
    }

    RecordingPublicationHandler publications;
    std::shared_ptr<SipMessage> request;
};

TEST_F(PublicationTest, FirstPublishCarriesTheStateAndLearnsTheEntityTag) {
    auto sent = publish();
    EXPECT_EQ(sent->methodStr(), "PUBLISH");
    EXPECT_EQ(sent->header(h_Event).value(), "presence");
    EXPECT_EQ(sent->header(h_Expires).value(), 600u);
    EXPECT_EQ(sent->getBody(), "<presence>open</presence>");
    EXPECT_FALSE(sent->exists(h_SIPIfMatch));
    EXPECT_TRUE(sent->header(h_Contacts).empty()) << "PUBLISH makes no dialog";
    accept(*sent, "e1");
    EXPECT_EQ(publications.take(), Events{"success 200"});
    // The request shared with the application holds the tag to name the state by.
    EXPECT_EQ(request->header(h_SIPIfMatch).value(), "e1");
}

TEST_F(PublicationTest, RefreshesWithoutBodyUnderTheEntityTag) {
    auto handle = published();
    advance(539s);
    EXPECT_TRUE(transport.sent.empty());
    advance(1s);
    auto refresh = take();
    EXPECT_EQ(refresh->header(h_SIPIfMatch).value(), "e1");
    EXPECT_TRUE(refresh->getBody().empty()) << "RFC 3903 4.3";
    EXPECT_EQ(refresh->header(h_Expires).value(), 600u);
    accept(*refresh, "e2");
    EXPECT_EQ(publications.take(), Events{"success 200"});
    EXPECT_EQ(handle->getPublish().header(h_SIPIfMatch).value(), "e2");
}

TEST_F(PublicationTest, UpdatesGoOneAtATimeWithTheLatestTag) {
    auto handle = published();
    handle->update(Pidf("busy").get());
    auto first = take();
    EXPECT_EQ(first->getBody(), "<presence>busy</presence>");
    EXPECT_EQ(first->header(h_SIPIfMatch).value(), "e1");
    handle->update(Pidf("away").get());
    handle->update(Pidf("closed").get());
    EXPECT_TRUE(transport.sent.empty()) << "one PUBLISH at a time";
    accept(*first, "e2");
    auto second = take();
    EXPECT_EQ(second->getBody(), "<presence>closed</presence>") << "only the newest state";
    EXPECT_EQ(second->header(h_SIPIfMatch).value(), "e2");
    EXPECT_GT(second->header(h_CSeq).sequence(), first->header(h_CSeq).sequence());
    EXPECT_THROW(handle->update(nullptr), UsageUseException);
}

TEST_F(PublicationTest, EndRemovesTheState) {
    auto handle = published();
    handle->end();
    auto removal = take();
    EXPECT_EQ(removal->header(h_Expires).value(), 0u);
    EXPECT_EQ(removal->header(h_SIPIfMatch).value(), "e1");
    EXPECT_TRUE(removal->getBody().empty());
    receive(ResponseTo(*removal, 200, "p1", "", "SIP-ETag: e1\r\nExpires: 0\r\n"));
    EXPECT_EQ(publications.take(), Events{"remove 200"});
    pump();
    EXPECT_FALSE(handle.isValid());
    advance(4000s);
    EXPECT_TRUE(transport.sent.empty());
}

TEST_F(PublicationTest, EndingWhileAnUpdateIsUnderWayRetriesNothing) {
    publications.retryAnswer = 0;
    auto handle = published();
    handle->update(Pidf("busy").get());
    auto update = take();
    handle->end();
    EXPECT_TRUE(transport.sent.empty()) << "the removal waits for the update's answer";
    receive(ResponseTo(*update, 503, "p1", "", "Retry-After: 5\r\n"));
    EXPECT_EQ(publications.take(), Events{"remove 503"}) << "no retry once ending";
    advance(4000s);
    EXPECT_TRUE(transport.sent.empty());
}

TEST_F(PublicationTest, ImmediateEndSendsNothing) {
    auto handle = published();
    handle->end(true);
    pump();
    EXPECT_FALSE(handle.isValid());
    advance(4000s);
    EXPECT_TRUE(transport.sent.empty());
}

TEST_F(PublicationTest, ConditionalRequestFailedPublishesTheWholeStateOnce) {
    auto handle = published();
    handle->update(Pidf("busy").get());
    receive(ResponseTo(*take(), 412, "p1"));
    auto whole = take();
    EXPECT_FALSE(whole->exists(h_SIPIfMatch)) << "RFC 3903 4.4: a new initial PUBLISH";
    EXPECT_EQ(whole->getBody(), "<presence>busy</presence>");
    EXPECT_EQ(publications.take(), Events{});
    receive(ResponseTo(*whole, 412, "p1"));
    EXPECT_EQ(publications.take(), Events{"failure 412"});
    EXPECT_TRUE(transport.sent.empty());
}

TEST_F(PublicationTest, IntervalTooBriefAsksWithTheMinimum) {
    auto sent = publish();
    receive(ResponseTo(*sent, 423, "p1", "", "Min-Expires: 1800\r\n"));
    auto again = take();
    EXPECT_EQ(again->header(h_Expires).value(), 1800u);
    EXPECT_EQ(again->getBody(), "<presence>open</presence>");
    receive(ResponseTo(*again, 423, "p1", "", "Min-Expires: 3600\r\n"));
    EXPECT_EQ(publications.take(), Events{"failure 423"});
}

// A failed PUBLISH: permanent failures are reported at once, others retried with back-off.
class PublishFailureTest : public PublicationTest,
                           public ::testing::WithParamInterface<RequestFailureCase> {};

TEST_P(PublishFailureTest, ReportedOrRetried) {
    const RequestFailureCase& c = GetParam();
    publications.retryAnswer = c.handlerAnswer;
    auto sent = publish();
    receive(ResponseTo(*sent, c.code, "p1", "", c.headers));
    EXPECT_EQ(publications.take(), c.events);
    if (auto again = takeSentAgainAfter(c.againAfter)) {
        EXPECT_EQ(again->getBody(), "<presence>open</presence>") << "the same state again";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Failures, PublishFailureTest,
    ::testing::Values(
        RequestFailureCase{"Forbidden", 403, "Retry-After: 5\r\n", 0, {"failure 403"}, -1},
        RequestFailureCase{"BadEvent", 489, "", 0, {"failure 489"}, -1},
        RequestFailureCase{"NotFound", 404, "", 0, {"failure 404"}, -1},
        RequestFailureCase{
            "UnavailableWaitsRetryAfter", 503, "Retry-After: 20\r\n", 0, {"retry 20"}, 20},
        RequestFailureCase{"ServerErrorBacksOff", 500, "", 0, {"retry 0"}, 5},
        RequestFailureCase{"HandlerWaitsLonger", 408, "", 60, {"retry 0"}, 60},
        RequestFailureCase{"RetryRefused", 503, "", -1, {"retry 0", "failure 503"}, -1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PublicationTest, RepeatedFailuresBackOffFurtherEachTime) {
    publications.retryAnswer = 0;
    auto sent = publish();
    receive(ResponseTo(*sent, 500, "p1"));
    advance(5s);
    auto second = take();
    receive(ResponseTo(*second, 500, "p1"));
    advance(9s);
    EXPECT_TRUE(transport.sent.empty());
    advance(1s);
    auto third = take();
    accept(*third, "e1");
    EXPECT_EQ(publications.take(), (Events{"retry 0", "retry 0", "success 200"}));
}

TEST_F(PublicationTest, SendingWithoutAHandlerForTheEventIsRefused) {
    auto other = dum.makePublication(NameAddr("<sip:me@example.com>"), nullptr, *Pidf("x"),
                                     "dialog", 600, nullptr);
    EXPECT_THROW(dum.send(other), BaseException);
}

}  // namespace
}  // namespace sip
