// The registration handler over the real usage manager, transaction layer and a loopback
// transport under virtual time: what its REGISTER carries and which outcome reaches the
// registration manager, and that the stack never retries or re-registers on its own.
#include "sip_manager/ua/registrationhandler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "loopbacktransport.h"
#include "sip_manager/bodies/customsipheaders.h"
#include "sip_manager/ua/iregistrationmanager.h"
#include "sip_manager/ua/registrationappdialogset.h"
#include "sipstack/dum/clientregistration.h"
#include "sipstack/dum/dialogusagemanager.h"
#include "sipstack/dum/userprofile.h"
#include "sipstack/message/sipmessage.h"
#include "sipstack/message/stringcategory.h"
#include "sipstack/transaction/transactioncontroller.h"
#include "support/virtualeventloop.h"

namespace mdl {
namespace {

using namespace std::chrono_literals;
using Events = std::vector<std::string>;

constexpr sip::FlowKey kFlow = 3;

class RecordingManager : public IRegistrationManager {
public:
    void OnRegistered(sip::ClientRegistrationHandle h, const sip::SipMessage& r) override {
        record(h, "registered", r);
    }
    void OnRegistrationFailed(sip::ClientRegistrationHandle h, const sip::SipMessage& r) override {
        record(h, "failed", r);
    }
    void OnRegistrationRemoved(sip::ClientRegistrationHandle h, const sip::SipMessage& r) override {
        record(h, "removed", r);
    }

    Events events;
    sip::ClientRegistrationHandle handle;

private:
    void record(sip::ClientRegistrationHandle h, const std::string& what,
                const sip::SipMessage& response) {
        handle = h;
        events.push_back(what + " " +
                         std::to_string(response.header(sip::h_StatusLine).statusCode()));
    }
};

class RegistrationHandlerTest : public ::testing::Test {
protected:
    RegistrationHandlerTest() {
        profile->setDefaultFrom(sip::NameAddr("<sip:alice@example.com>"));
        profile->setDefaultRegistrationTime(600);
        dum.setClientRegistrationHandler(&handler);
    }

    std::unique_ptr<sip::SipMessage> registerNow(const std::string& pushUri = "",
                                                 const std::string& token = "",
                                                 const std::string& sessionId = "") {
        handler.MakeRegistration(profile, "inst-1", pushUri, token, sessionId,
                                 profile->getDefaultFrom(),
                                 new RegistrationAppDialogSet(dum, manager));
        pump();
        return transport.take().parsed();
    }

    void answer(const sip::SipMessage& request, int code, const std::string& contactParams = "") {
        std::string via;
        request.header(sip::h_Vias).front().encode(via);
        std::string text = "SIP/2.0 " + std::to_string(code) + " Reason\r\nVia: " + via + "\r\n" +
                           "From: " + request.header(sip::h_From).toString() + "\r\n" +
                           "To: " + request.header(sip::h_To).toString() + ";tag=reg\r\n" +
                           "Call-ID: " + request.header(sip::h_CallId).value() + "\r\n" +
                           "CSeq: " + std::to_string(request.header(sip::h_CSeq).sequence()) +
                           " REGISTER\r\n";
        if (!contactParams.empty()) {
            text += "Contact: " + request.header(sip::h_Contacts).front().toString() +
                    contactParams + "\r\n";
        }
        controller.receive(sip::SipMessage::make(text + "Content-Length: 0\r\n\r\n"), kFlow);
        pump();
    }

    void registered() { answer(*registerNow(), 200, ";expires=600"); }

    void pump() {
        while (dum.process()) {
        }
        loop.RunPending();
    }

    testsupport::VirtualEventLoop loop;
    sipstacktest::LoopbackTransport transport;
    std::shared_ptr<sip::UserProfile> profile = std::make_shared<sip::UserProfile>();
    sip::DialogUsageManager dum{controller};
    sip::TransactionController controller{transport, dum};
    RegistrationHandler handler{dum};
    std::shared_ptr<RecordingManager> manager = std::make_shared<RecordingManager>();
};

TEST_F(RegistrationHandlerTest, TheRegisterCarriesOnlyTheValuesGiven) {
    struct Case {
        std::string pushUri, token, sessionId;
    };
    for (const Case& c : {Case{"", "", ""}, Case{"https://push.example/x", "tok", "sess-9"}}) {
        SCOPED_TRACE(c.sessionId.empty() ? "empty values" : "all values");
        auto request = registerNow(c.pushUri, c.token, c.sessionId);
        EXPECT_EQ(request->header(sip::h_RequestLine).uri().toString(), "sip:example.com");
        EXPECT_EQ(request->header(sip::h_Expires).value(), 600u) << "the profile's default time";
        const sip::Uri& contact = request->header(sip::h_Contacts).front().uri();
        EXPECT_EQ(contact.param(p_tinstance), "inst-1");
        EXPECT_EQ(contact.exists(p_pnUri), !c.pushUri.empty());
        EXPECT_EQ(contact.param(p_pnUri), c.pushUri);
        EXPECT_EQ(contact.exists(p_authToken), !c.token.empty());
        EXPECT_EQ(contact.param(p_authToken), c.token);
        ASSERT_EQ(request->exists(h_XOrliskSessionId), !c.sessionId.empty());
        if (!c.sessionId.empty()) {
            EXPECT_EQ(request->header(h_XOrliskSessionId).front().value(), c.sessionId);
        }
    }
}

TEST_F(RegistrationHandlerTest, AnEmptyInstanceIdIsStillPutIn) {
    handler.MakeRegistration(profile, "", "", "", "", profile->getDefaultFrom(),
                             new RegistrationAppDialogSet(dum, manager));
    pump();
    EXPECT_TRUE(
        transport.take().parsed()->header(sip::h_Contacts).front().uri().exists(p_tinstance));
}

TEST_F(RegistrationHandlerTest, OutcomesReachTheManagerWithTheirResponse) {
    registered();
    ASSERT_EQ(manager->events, Events{"registered 200"});
    ASSERT_TRUE(manager->handle.isValid());
    manager->handle->removeMyBindings();
    pump();
    answer(*transport.take().parsed(), 200);
    EXPECT_EQ(manager->events, (Events{"registered 200", "removed 200"}));
}

TEST_F(RegistrationHandlerTest, ARejectedRegisterIsReportedAsAFailureAndNotRetried) {
    answer(*registerNow(), 403);
    EXPECT_EQ(manager->events, Events{"failed 403"});
    loop.AdvanceBy(3600s);
    EXPECT_TRUE(transport.sent.empty());
}

TEST_F(RegistrationHandlerTest, NoAnswerIsReportedOnceAndTheStackDoesNotResend) {
    registerNow();
    // RFC 3261 17.1.2.2: Timer F (64*T1) makes the 408.
    loop.AdvanceBy(33s);
    pump();
    EXPECT_EQ(manager->events, Events{"failed 408"});
    loop.AdvanceBy(3600s);
    pump();
    EXPECT_TRUE(transport.sent.empty());
    EXPECT_EQ(manager->events.size(), 1u);
}

TEST_F(RegistrationHandlerTest, ARefreshOnDemandKeepsTheExpiryAndReportsItsSuccess) {
    auto request = registerNow();
    answer(*request, 200, ";expires=600");
    RefreshRegistration(manager->handle);
    pump();
    auto refresh = transport.take().parsed();
    EXPECT_EQ(refresh->header(sip::h_CSeq).sequence(), request->header(sip::h_CSeq).sequence() + 1);
    EXPECT_EQ(refresh->header(sip::h_Expires).value(), 600u);
    answer(*refresh, 200, ";expires=600");
    EXPECT_EQ(manager->events, (Events{"registered 200", "registered 200"}));
}

TEST_F(RegistrationHandlerTest, ARefreshOnDemandReportsItsFailure) {
    registered();
    RefreshRegistration(manager->handle);
    pump();
    answer(*transport.take().parsed(), 500);
    EXPECT_EQ(manager->events, (Events{"registered 200", "failed 500"}));
}

TEST_F(RegistrationHandlerTest, ALostFlowIsOnlyLoggedAndNothingIsResent) {
    registered();
    controller.onConnectionTerminated(kFlow);
    pump();
    EXPECT_TRUE(transport.sent.empty());
    EXPECT_EQ(manager->events, Events{"registered 200"});
}

TEST_F(RegistrationHandlerTest, OutcomesForAManagerThatHasGoneAreDropped) {
    auto request = registerNow();
    std::weak_ptr<RecordingManager> watch = manager;
    manager.reset();
    answer(*request, 200, ";expires=600");
    EXPECT_TRUE(watch.expired());
}

TEST_F(RegistrationHandlerTest, AResponseWithoutCallIdIsStillReported) {
    registered();
    sip::ClientRegistrationHandle handle = manager->handle;
    auto response = sip::SipMessage::make(
        "SIP/2.0 200 OK\r\nVia: SIP/2.0/TCP h;branch=z9hG4bK1\r\nFrom: <sip:a@b>;tag=1\r\nTo: "
        "<sip:a@b>\r\n"
        "CSeq: 1 REGISTER\r\nContent-Length: 0\r\n\r\n");
    handler.onSuccess(handle, *response);
    EXPECT_EQ(manager->events, (Events{"registered 200", "registered 200"}));
}

}  // namespace
}  // namespace mdl
