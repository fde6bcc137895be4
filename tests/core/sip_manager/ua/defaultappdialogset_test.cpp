// The default dialog set's profile choice for incoming requests and its engine.
#include "sip_manager/ua/defaultappdialogset.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "loopbacktransport.h"
#include "sip_manager/ua/isipengine.h"
#include "sipstack/dum/appdialogsetfactory.h"
#include "sipstack/dum/dialogusagemanager.h"
#include "sipstack/dum/masterprofile.h"
#include "sipstack/dum/outofdialoghandler.h"
#include "sipstack/dum/serveroutofdialogreq.h"
#include "sipstack/dum/userprofile.h"
#include "sipstack/message/sipmessage.h"
#include "sipstack/transaction/transactioncontroller.h"
#include "support/virtualeventloop.h"

namespace mdl {
namespace {

// The engine's account look-up, reduced to a fixed answer per Call-ID: how the engine finds
// the account is the engine's to test; here only what the dialog set does with the answer.
class AccountsEngine : public ISipEngine {
public:
    std::shared_ptr<sip::UserProfile> FindUserProfile(const sip::SipMessage& request) override {
        const std::string& callId = request.header(sip::h_CallId).value();
        asked.push_back(callId);
        auto found = answers.find(callId);
        return found == answers.end() ? nullptr : found->second;
    }

    std::map<std::string, std::shared_ptr<sip::UserProfile>> answers;
    // The Call-IDs of the requests it was asked about, in order.
    std::vector<std::string> asked;
};

// A MESSAGE of its own transaction and dialog set for each `id`.
std::unique_ptr<sip::SipMessage> MessageTo(const std::string& requestUri,
                                           const std::string& id = "1") {
    return sip::SipMessage::make(
        "MESSAGE " + requestUri + " SIP/2.0\r\nVia: SIP/2.0/TCP h;branch=z9hG4bK" + id +
        "\r\nFrom: <sip:b@x>;tag=9\r\nTo: <sip:a@x>\r\nCall-ID: m" + id +
        "\r\nCSeq: 1 MESSAGE\r\nMax-Forwards: 70\r\nContent-Length: 0\r\n\r\n");
}

// What the dialog-set factory of the user agent does for requests other than INVITE.
class DefaultSetFactory : public sip::AppDialogSetFactory {
public:
    explicit DefaultSetFactory(ISipEngine& engine) : engine_(engine) {}
    std::unique_ptr<sip::AppDialogSet> createAppDialogSet(sip::DialogUsageManager& dum,
                                                          const sip::SipMessage&) override {
        return std::make_unique<DefaultAppDialogSet>(engine_, dum);
    }

private:
    ISipEngine& engine_;
};

// Keeps the profile and engine of the dialog set each received request landed in.
class ProfileRecorder : public sip::OutOfDialogHandler {
public:
    void onSuccess(sip::ClientOutOfDialogReqHandle, const sip::SipMessage&) override {}
    void onFailure(sip::ClientOutOfDialogReqHandle, const sip::SipMessage&) override {}
    void onReceivedRequest(sip::ServerOutOfDialogReqHandle handle,
                           const sip::SipMessage&) override {
        sip::AppDialogSet* set = handle->getAppDialogSet().get();
        profiles.push_back(set->getUserProfile());
        engine = &dynamic_cast<DefaultAppDialogSet&>(*set).GetEngine();
    }

    std::vector<std::shared_ptr<sip::UserProfile>> profiles;
    ISipEngine* engine = nullptr;
};

class DefaultAppDialogSetTest : public ::testing::Test {
protected:
    testsupport::VirtualEventLoop loop;
    sipstacktest::LoopbackTransport transport;
    sip::DialogUsageManager dum{controller};
    sip::TransactionController controller{transport, dum};
    AccountsEngine engine;
    std::shared_ptr<sip::UserProfile> alice = std::make_shared<sip::UserProfile>();
};

TEST_F(DefaultAppDialogSetTest, AnIncomingRequestGetsTheProfileTheEngineFindsElseTheMasters) {
    engine.answers["m1"] = alice;
    struct Case {
        const char* id;
        bool alicesProfile;
    };
    for (const Case& c : {Case{"1", true}, Case{"2", false}}) {
        SCOPED_TRACE(c.id);
        DefaultAppDialogSet set(engine, dum);
        auto chosen = set.selectUASUserProfile(*MessageTo("sip:a@10.0.0.1", c.id));
        std::shared_ptr<sip::UserProfile> expected =
            c.alicesProfile ? alice : dum.getMasterProfile();
        EXPECT_EQ(chosen, expected);
        ASSERT_FALSE(engine.asked.empty());
        EXPECT_EQ(engine.asked.back(), std::string("m") + c.id) << "asked about that request";
    }
}

TEST_F(DefaultAppDialogSetTest, AReceivedMessageActsWithTheAddressedAccountsProfile) {
    engine.answers["m1"] = alice;
    ProfileRecorder recorder;
    dum.getMasterProfile()->addAllowedMethod(sip::MESSAGE);
    dum.setAppDialogSetFactory(std::make_unique<DefaultSetFactory>(engine));
    dum.addOutOfDialogHandler(sip::MESSAGE, &recorder);
    controller.receive(MessageTo("sip:a@10.0.0.1"), 1);
    controller.receive(MessageTo("sip:a@10.0.0.1", "2"), 1);
    while (dum.process()) {
    }
    ASSERT_EQ(recorder.profiles.size(), 2u);
    EXPECT_EQ(recorder.profiles[0], alice);
    EXPECT_EQ(recorder.profiles[1], dum.getMasterProfile());
    EXPECT_EQ(recorder.engine, &engine);
}

TEST_F(DefaultAppDialogSetTest, ItKeepsTheEngineItWasMadeWith) {
    DefaultAppDialogSet set(engine, dum);
    EXPECT_EQ(&set.GetEngine(), &engine);
}

}  // namespace
}  // namespace mdl
