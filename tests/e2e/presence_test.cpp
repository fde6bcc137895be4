// Two engines without windows, signed in as alice and bob through the lab server and its
// presence server (kamailio): bob watches alice as any colleague would, and sees the device
// document alice's engine publishes and the presence she sets over the lab's contact API.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/date_time/posix_time/posix_time.hpp>

#include "engine/account/useraccount.h"
#include "engine/core/ipersonalpresencemanager.h"
#include "engine/core/iuaservices.h"
#include "engine/engine.h"
#include "headlessphone.h"
#include "orliskutils/textconversion.h"
#include "platform/linux/glibeventloop.h"
#include "sip_manager/ua/ipresenceuac.h"
#include "sip_manager/ua/presentitysubscription.h"
#include "sipstack/message/nameaddr.h"
#include "support/kamailiopresenceserver.h"
#include "support/kamailioserver.h"
#include "support/labserverprocess.h"

namespace {

using namespace std::chrono_literals;
using mdl::presence::Availability;

e2e::HeadlessPhone::Options Through(const testsupport::KamailioPresenceServer& presence,
                                    const std::string& user) {
    return {.user = user,
            .password = user + "-secret",
            .sipProxy = orlisk::Utf8ToWideString(presence.Proxy()),
            .gruu = false};
}

class ColleaguePresenceTest : public ::testing::Test {
protected:
    void SetUp() override {
        lab.Admin("PUT", "/_admin/presence-server", presence.LabServerSettings());
        std::string why;
        ASSERT_TRUE(alice.SignIn(why)) << why << "\n" << Logs();
        ASSERT_TRUE(bob.SignIn(why)) << why << "\n" << Logs();
    }
    bool Await(const std::function<bool()>& done) { return alice.Await(done, 20s); }
    std::string Logs() { return presence.Process().LogTail(); }

    orlisk::GlibEventLoop loop;
    testsupport::LabServerProcess lab;
    testsupport::KamailioServer registrar;
    testsupport::KamailioPresenceServer presence;
    e2e::HeadlessPhone alice{loop, lab, registrar, Through(presence, "alice")};
    e2e::HeadlessPhone bob{loop, lab, registrar, Through(presence, "bob")};
};

// bob's watch of alice carries her engine's device (open, with its intercom line at her address)
// together with the activity she set, which the lab stored and published for her.
TEST_F(ColleaguePresenceTest, AnotherUserSeesOurDeviceAndThePresenceWeSet) {
    const sip::Uri aliceAddress = alice.Account().GetAor().uri();
    auto watch = bob.Engine().GetUserAgent()->GetPresenceUac().Subscribe(
        aliceAddress, bob.Account().GetUserProfile());
    sip::Uri intercom;
    ASSERT_TRUE(Await([&] { return watch->GetIntercomUri(intercom); })) << Logs();
    EXPECT_EQ(intercom.getAor(), aliceAddress.getAor());
    EXPECT_TRUE(watch->IsOpen());
    EXPECT_FALSE(watch->IsIdle());

    auto* own = alice.Account().GetPersonalPresenceManager();
    std::vector<long> results;
    const boost::signals2::scoped_connection onResult =
        own->ConnectSetPresenceResult([&](long result) { results.push_back(result); });
    const auto end =
        boost::posix_time::second_clock::universal_time() + boost::posix_time::hours(1);
    own->SetPresence(L"busy", Availability::NotAvailable, false, end, false);
    ASSERT_TRUE(Await([&] { return !results.empty(); }));
    EXPECT_EQ(results, std::vector<long>{0});

    ASSERT_TRUE(Await([&] { return watch->GetActivity() == L"busy"; })) << Logs();
    EXPECT_EQ(watch->GetAvailable(), L"false");
    EXPECT_TRUE(watch->GetIntercomUri(intercom)) << "the device stays with the activity";
    EXPECT_TRUE(Await([&] { return own->GetActivity().id == L"busy"; }))
        << "alice's own watch agrees";
}

}  // namespace
