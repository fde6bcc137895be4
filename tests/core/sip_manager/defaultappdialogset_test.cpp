// The default dialog set's profile choice for incoming requests and its engine.
#include "sip_manager/defaultappdialogset.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "core/sipstack/loopbacktransport.h"
#include "engine/iengine.h"
#include "sip_manager/customsipheaders.h"
#include "sipstack/dialogusagemanager.h"
#include "sipstack/masterprofile.h"
#include "sipstack/sipmessage.h"
#include "sipstack/transactioncontroller.h"
#include "sipstack/userprofile.h"
#include "support/virtualeventloop.h"

namespace mdl {
namespace {

// The engine's accounts, reduced to their instance ids and profiles.
class AccountsEngine : public IEngine {
public:
    std::shared_ptr<HttpManager> GetHttpManager() override { return nullptr; }
    std::shared_ptr<sip::UserProfile> FindUserProfile(const sip::SipMessage& request) override {
        const sip::Uri& uri = request.header(sip::h_RequestLine).uri();
        auto found =
            uri.exists(p_tinstance) ? profiles.find(uri.param(p_tinstance)) : profiles.end();
        return found == profiles.end() ? nullptr : found->second;
    }

    std::map<std::string, std::shared_ptr<sip::UserProfile>> profiles;
};

std::unique_ptr<sip::SipMessage> MessageTo(const std::string& requestUri) {
    return sip::SipMessage::make(
        "MESSAGE " + requestUri +
        " SIP/2.0\r\nVia: SIP/2.0/TCP h;branch=z9hG4bK7\r\nFrom: <sip:b@x>;tag=9\r\n"
        "To: <sip:a@x>\r\nCall-ID: m1\r\nCSeq: 1 MESSAGE\r\nMax-Forwards: 70\r\n"
        "Content-Length: 0\r\n\r\n");
}

class DefaultAppDialogSetTest : public ::testing::Test {
protected:
    testsupport::VirtualEventLoop loop;
    sipstacktest::LoopbackTransport transport;
    sip::DialogUsageManager dum{controller};
    sip::TransactionController controller{transport, dum};
    AccountsEngine engine;
    std::shared_ptr<sip::UserProfile> alice = std::make_shared<sip::UserProfile>();
};

TEST_F(DefaultAppDialogSetTest, AnIncomingRequestGetsTheProfileOfTheAccountItNames) {
    engine.profiles["inst-a"] = alice;
    struct Case {
        const char* requestUri;
        bool alicesProfile;
    };
    for (const Case& c :
         {Case{"sip:a@10.0.0.1;tinstance=inst-a", true},
          Case{"sip:a@10.0.0.1;tinstance=inst-gone", false}, Case{"sip:a@10.0.0.1", false}}) {
        SCOPED_TRACE(c.requestUri);
        DefaultAppDialogSet set(engine, dum);
        auto chosen = set.selectUASUserProfile(*MessageTo(c.requestUri));
        std::shared_ptr<sip::UserProfile> expected =
            c.alicesProfile ? alice : dum.getMasterProfile();
        EXPECT_EQ(chosen, expected);
    }
}

TEST_F(DefaultAppDialogSetTest, ItKeepsTheEngineItWasMadeWith) {
    DefaultAppDialogSet set(engine, dum);
    EXPECT_EQ(&set.GetEngine(), &engine);
}

}  // namespace
}  // namespace mdl
