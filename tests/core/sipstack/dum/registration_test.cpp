// ClientRegistration in process under virtual time: the usage manager over the real transaction
// layer and a loopback transport, so refresh timing, time-outs and the registrar's answers are
// exact.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "loopbacktransport.h"
#include "sipstack/dum/appdialogset.h"
#include "sipstack/dum/clientregistration.h"
#include "sipstack/dum/clientregistrationhandler.h"
#include "sipstack/dum/dialogusagemanager.h"
#include "sipstack/dum/masterprofile.h"
#include "sipstack/message/auth.h"
#include "sipstack/message/sipmessage.h"
#include "sipstack/transaction/transactioncontroller.h"
#include "support/virtualeventloop.h"

namespace sip {
namespace {

using namespace std::chrono_literals;
using sipstacktest::LoopbackTransport;

constexpr FlowKey kFlow = 7;

class Recorder : public ClientRegistrationHandler {
public:
    void onSuccess(ClientRegistrationHandle h, const SipMessage& r) override {
        record(h, "success", r);
    }
    void onRemoved(ClientRegistrationHandle h, const SipMessage& r) override {
        record(h, "removed", r);
    }
    int onRequestRetry(ClientRegistrationHandle h, int, const SipMessage& r) override {
        record(h, "retry?", r);
        return retrySeconds;
    }
    void onFailure(ClientRegistrationHandle h, const SipMessage& r) override {
        record(h, "failure", r);
    }
    void onFlowTerminated(ClientRegistrationHandle h) override {
        handle = h;
        events.push_back("flow terminated");
    }

    int retrySeconds = -1;
    std::vector<std::string> events;
    ClientRegistrationHandle handle;

private:
    void record(ClientRegistrationHandle h, const std::string& what, const SipMessage& response) {
        handle = h;
        events.push_back(what + " " + std::to_string(response.header(h_StatusLine).statusCode()));
    }
};

class ClientRegistrationTest : public ::testing::Test {
protected:
    ClientRegistrationTest() {
        profile->setDefaultFrom(NameAddr("<sip:alice@example.com>"));
        profile->setInstanceId("<urn:uuid:00000000-0000-0000-0000-000000000001>");
        profile->setClientOutboundEnabled(true);
        profile->setRegId(1);
        profile->setGruuEnabled(true);
        profile->setDefaultRegistrationTime(600);
        dum.setClientRegistrationHandler(&recorder);
    }

    // Sends the REGISTER; returns it as it went out.
    std::unique_ptr<SipMessage> registerNow() {
        DialogUsageManager::RegistrationOptions options;
        options.target = profile->getDefaultFrom();
        options.userProfile = profile;
        dum.send(dum.makeRegistration(std::move(options)));
        pump();
        return transport.take().parsed();
    }

    // The registrar's answer to `request`, its own Contact echoed with `contactParams`.
    void answer(const SipMessage& request, int code, const std::string& extra = "",
                const std::string& contactParams = "") {
        std::string via;
        request.header(h_Vias).front().encode(via);
        std::string text = "SIP/2.0 " + std::to_string(code) + " Reason\r\nVia: " + via + "\r\n" +
                           "From: " + request.header(h_From).toString() + "\r\n" +
                           "To: " + request.header(h_To).toString() + ";tag=reg\r\n" +
                           "Call-ID: " + request.header(h_CallId).value() + "\r\n" +
                           "CSeq: " + std::to_string(request.header(h_CSeq).sequence()) +
                           " REGISTER\r\n";
        if (!contactParams.empty()) {
            text += "Contact: " + request.header(h_Contacts).front().toString() + contactParams +
                    "\r\n";
        }
        controller.receive(SipMessage::make(text + extra + "Content-Length: 0\r\n\r\n"), kFlow);
        pump();
    }

    void pump() {
        while (dum.process()) {
        }
        loop.RunPending();
    }

    testsupport::VirtualEventLoop loop;
    LoopbackTransport transport;
    std::shared_ptr<UserProfile> profile = std::make_shared<UserProfile>();
    DialogUsageManager dum{controller};
    TransactionController controller{transport, dum};
    Recorder recorder;
};

using Events = std::vector<std::string>;

TEST_F(ClientRegistrationTest, TheRegisterCarriesTheOutboundContactAndTheProfileExpiry) {
    auto request = registerNow();
    EXPECT_EQ(request->header(h_RequestLine).uri().toString(), "sip:example.com");
    EXPECT_EQ(request->header(h_Expires).value(), 600u);
    ASSERT_EQ(request->header(h_Contacts).size(), 1u);
    const NameAddr& contact = request->header(h_Contacts).front();
    EXPECT_EQ(contact.param(p_instance), "<urn:uuid:00000000-0000-0000-0000-000000000001>");
    EXPECT_EQ(contact.param(p_regid), "1");
    EXPECT_FALSE(contact.uri().param(p_rinstance).empty());
    bool outbound = false;
    for (const Token& tag : request->header(h_Supporteds)) {
        outbound = outbound || tag.value() == "outbound";
    }
    EXPECT_TRUE(outbound);
}

TEST_F(ClientRegistrationTest, ASuccessTakesTheGrantedExpiryAndGruuAndRefreshesBeforeItEnds) {
    auto request = registerNow();
    answer(*request, 200, "", ";expires=100;pub-gruu=\"sip:alice@example.com;gr=urn:uuid:1\"");
    EXPECT_EQ(recorder.events, Events{"success 200"});
    EXPECT_EQ(recorder.handle->expires(), 100u);
    ASSERT_TRUE(profile->hasPublicGruu());
    EXPECT_EQ(profile->getPublicGruu().param(p_gr), "urn:uuid:1");
    EXPECT_EQ(profile->getClientOutboundFlowTuple(), kFlow);

    loop.AdvanceBy(89s);
    EXPECT_TRUE(transport.sent.empty()) << "refreshed too early";
    loop.AdvanceBy(1s);
    auto refresh = transport.take().parsed();
    EXPECT_EQ(refresh->header(h_CSeq).sequence(), request->header(h_CSeq).sequence() + 1);
    EXPECT_EQ(refresh->header(h_Expires).value(), 600u);
    EXPECT_EQ(transport.sent.size(), 0u);
}

// A 2xx lists every binding of the address of record (RFC 3261 10.3 step 8): only ours gives
// the expiry and the GRUU, whatever else shares the user name.
struct BindingCase {
    const char* name;
    // The Contact and Expires headers of the 2xx, from our Contact as the registrar got it.
    std::string (*headers)(const NameAddr& ours);
    unsigned expires;
    const char* gruu;  // the public GRUU taken, or null for none
};

const std::string kOtherDevice = "<sip:alice@10.0.0.9:5060;transport=tcp>";
const std::string kOurGruu = ";pub-gruu=\"sip:alice@example.com;gr=urn:uuid:1\"";
const std::string kTheirGruu = ";pub-gruu=\"sip:alice@example.com;gr=urn:uuid:2\"";

const BindingCase kBindingCases[] = {
    {"another device without an instance id, listed first",
     [](const NameAddr& ours) {
         return "Contact: " + kOtherDevice + ";expires=30" + kTheirGruu + ", " + ours.toString() +
                ";expires=100" + kOurGruu + "\r\n";
     },
     100, "urn:uuid:1"},
    {"only another device, with an Expires header",
     [](const NameAddr&) {
         return "Contact: " + kOtherDevice + ";expires=30" + kTheirGruu + "\r\nExpires: 50\r\n";
     },
     50, nullptr},
    {"only another device: the expiry asked",
     [](const NameAddr&) {
         return "Contact: " + kOtherDevice + ";expires=30" + kTheirGruu + "\r\n";
     },
     600, nullptr},
    {"our instance under another reg-id (another flow)",
     [](const NameAddr& ours) {
         NameAddr other = ours;
         other.param(p_regid) = "2";
         other.uri().host() = "10.0.0.9";
         return "Contact: " + other.toString() + ";expires=30" + kTheirGruu + "\r\n";
     },
     600, nullptr},
    {"our URI with the outbound parameters left out",
     [](const NameAddr& ours) {
         return "Contact: <" + ours.uri().toString() + ">;expires=100" + kOurGruu + "\r\n";
     },
     100, "urn:uuid:1"},
};

void PrintTo(const BindingCase& c, std::ostream* out) { *out << c.name; }

class BindingTest : public ClientRegistrationTest,
                    public ::testing::WithParamInterface<BindingCase> {};

TEST_P(BindingTest, OnlyOurOwnBindingGivesTheExpiryAndGruu) {
    const BindingCase& c = GetParam();
    auto request = registerNow();
    const NameAddr ours = request->header(h_Contacts).front();
    answer(*request, 200, c.headers(ours));
    EXPECT_EQ(recorder.events, Events{"success 200"}) << "a 2xx registers us all the same";
    EXPECT_EQ(recorder.handle->expires(), c.expires);
    EXPECT_EQ(profile->hasPublicGruu(), c.gruu != nullptr);
    if (c.gruu != nullptr && profile->hasPublicGruu()) {
        EXPECT_EQ(profile->getPublicGruu().param(p_gr), c.gruu);
    }
    // What the registration reports (and logs) as its contact is ours, not the other device's.
    ASSERT_EQ(recorder.handle->myContacts().size(), 1u);
    EXPECT_EQ(recorder.handle->myContacts().front().uri().param(p_rinstance),
              ours.uri().param(p_rinstance));
}

INSTANTIATE_TEST_SUITE_P(Bindings, BindingTest, ::testing::ValuesIn(kBindingCases),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             for (char& ch : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) {
                                     ch = '_';
                                 }
                             }
                             return name;
                         });

TEST_F(ClientRegistrationTest, UnreadableGrantsFallBackToTheExpiresHeader) {
    auto request = registerNow();
    answer(*request, 200, "Expires: 50\r\n", ";expires=soon");
    EXPECT_EQ(recorder.events, Events{"success 200"});
    EXPECT_EQ(recorder.handle->expires(), 50u);
}

TEST_F(ClientRegistrationTest, IntervalTooBriefIsRetriedOnceWithMinExpires) {
    auto request = registerNow();
    answer(*request, 423, "Min-Expires: 1200\r\n");
    auto retried = transport.take().parsed();
    EXPECT_EQ(retried->header(h_Expires).value(), 1200u);
    answer(*retried, 423, "Min-Expires: 2400\r\n");
    EXPECT_EQ(recorder.events, Events{"failure 423"})
        << "a registrar that keeps raising is not chased";
    EXPECT_TRUE(transport.sent.empty());
}

TEST_F(ClientRegistrationTest, ARegistrarGivingNoMinExpiresFailsTheRegistration) {
    answer(*registerNow(), 423);
    EXPECT_EQ(recorder.events, Events{"failure 423"});
}

TEST_F(ClientRegistrationTest, NoAnswerAsksTheHandlerAndFailsOnceWithoutResending) {
    registerNow();
    // RFC 3261 17.1.2.2: Timer F, 64*T1, makes the 408.
    loop.AdvanceBy(33s);
    pump();
    EXPECT_EQ(recorder.events, (Events{"retry? 408", "failure 408"}));
    loop.AdvanceBy(3600s);
    EXPECT_TRUE(transport.sent.empty());
}

TEST_F(ClientRegistrationTest, NoAnswerIsSentAgainWhenTheHandlerAsks) {
    recorder.retrySeconds = 30;
    auto request = registerNow();
    loop.AdvanceBy(33s);
    pump();
    EXPECT_EQ(recorder.events, Events{"retry? 408"});
    loop.AdvanceBy(30s);
    auto again = transport.take().parsed();
    EXPECT_EQ(again->header(h_CSeq).sequence(), request->header(h_CSeq).sequence() + 1);
}

TEST_F(ClientRegistrationTest, FlowFailedDropsTheFlowAndReportsTheFailure) {
    auto request = registerNow();
    answer(*request, 200, "", ";expires=600");
    recorder.handle->requestRefresh();
    answer(*transport.take().parsed(), 430);
    EXPECT_EQ(recorder.events, (Events{"success 200", "failure 430"}));
    EXPECT_EQ(profile->getClientOutboundFlowTuple(), 0u);
}

TEST_F(ClientRegistrationTest, ALostFlowIsReportedOnlyForTheRegistrationOverIt) {
    answer(*registerNow(), 200, "", ";expires=600");
    controller.onConnectionTerminated(kFlow + 1);
    pump();
    EXPECT_EQ(recorder.events, Events{"success 200"});
    controller.onConnectionTerminated(kFlow);
    pump();
    EXPECT_EQ(recorder.events, (Events{"success 200", "flow terminated"}));
    EXPECT_EQ(profile->getClientOutboundFlowTuple(), 0u);
    EXPECT_TRUE(recorder.handle.isValid()) << "re-registering is the application's decision";
    EXPECT_TRUE(transport.sent.empty());
}

TEST_F(ClientRegistrationTest, RemovalSendsExpiresZeroAndEndsTheRegistration) {
    answer(*registerNow(), 200, "", ";expires=600");
    ClientRegistrationHandle handle = recorder.handle;
    handle->removeMyBindings();
    auto removal = transport.take().parsed();
    EXPECT_EQ(removal->header(h_Expires).value(), 0u);
    answer(*removal, 200);
    EXPECT_EQ(recorder.events, (Events{"success 200", "removed 200"}));
    EXPECT_FALSE(handle.isValid());
    loop.AdvanceBy(3600s);
    EXPECT_TRUE(transport.sent.empty()) << "no refresh after removal";
}

TEST_F(ClientRegistrationTest, OneRegisterAtATime) {
    answer(*registerNow(), 200, "", ";expires=600");
    ClientRegistrationHandle handle = recorder.handle;
    handle->requestRefresh();
    auto refresh = transport.take().parsed();
    // RFC 3261 10.2: the removal waits for the refresh's final answer.
    handle->removeMyBindings();
    EXPECT_TRUE(transport.sent.empty());
    answer(*refresh, 200, "", ";expires=600");
    auto removal = transport.take().parsed();
    EXPECT_EQ(removal->header(h_Expires).value(), 0u);
    EXPECT_EQ(removal->header(h_CSeq).sequence(), refresh->header(h_CSeq).sequence() + 1);
    answer(*removal, 200);
    EXPECT_EQ(recorder.events, (Events{"success 200", "success 200", "removed 200"}));
}

// Each refresh answers the challenges of the proxy and the registrar once each, afresh: the
// nonce count goes on and the cnonce is new, with no earlier answer replayed beside it.
TEST_F(ClientRegistrationTest, EachRefreshCarriesOneFreshAnswerPerRealm) {
    profile->setDigestCredential("proxy.example", "alice", "secret");
    profile->setDigestCredential("example.com", "alice", "secret");
    auto request = registerNow();
    answer(*request, 407,
           "Proxy-Authenticate: Digest realm=\"proxy.example\", nonce=\"p1\", qop=\"auth\"\r\n");
    answer(*transport.take().parsed(), 401,
           "WWW-Authenticate: Digest realm=\"example.com\", nonce=\"r1\", qop=\"auth\"\r\n");
    request = transport.take().parsed();
    answer(*request, 200, "", ";expires=600");
    ASSERT_EQ(recorder.events, Events{"success 200"});

    std::vector<std::string> cnonces;
    for (const char* nc : {"00000002", "00000003", "00000004"}) {
        SCOPED_TRACE(nc);
        recorder.handle->requestRefresh();
        auto refresh = transport.take().parsed();
        ASSERT_EQ(refresh->header(h_Authorizations).size(), 1u);
        ASSERT_EQ(refresh->header(h_ProxyAuthorizations).size(), 1u);
        const Auth& server = refresh->header(h_Authorizations).front();
        const Auth& proxy = refresh->header(h_ProxyAuthorizations).front();
        EXPECT_EQ(server.param(p_realm), "example.com");
        EXPECT_EQ(server.param(p_nc), nc);
        EXPECT_EQ(proxy.param(p_realm), "proxy.example");
        for (const Auth* answerSent : {&server, &proxy}) {
            const std::string& cnonce = answerSent->param(p_cnonce);
            EXPECT_EQ(std::count(cnonces.begin(), cnonces.end(), cnonce), 0) << "replayed";
            cnonces.push_back(cnonce);
        }
        answer(*refresh, 200, "", ";expires=600");
    }
}

TEST_F(ClientRegistrationTest, EndStopsRefreshingWithoutARequest) {
    answer(*registerNow(), 200, "", ";expires=600");
    recorder.handle->end();
    pump();
    loop.AdvanceBy(3600s);
    EXPECT_TRUE(transport.sent.empty());
    EXPECT_FALSE(recorder.handle.isValid());
}

}  // namespace
}  // namespace sip
