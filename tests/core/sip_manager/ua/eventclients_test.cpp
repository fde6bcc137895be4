// The clients of the single-body event packages: what their SUBSCRIBEs accept and what their
// usages keep of each NOTIFY (queue statistics, conference).
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sip_manager/bodies/adhocconfevent.h"
#include "sip_manager/ua/adhocconferenceuac.h"
#include "sip_manager/ua/dialoguac.h"
#include "sip_manager/ua/mwiuac.h"
#include "sip_manager/ua/presenceuac.h"
#include "sip_manager/ua/queueuac.h"
#include "subscriptionfixture.h"

namespace mdl {
namespace {

const std::string kQueueType = "application/orlisk-queue-statistics+xml";
const std::string kConferenceType = "application/conference-info+xml";

std::string Queues(const std::string& id) {
    return "<?xml version=\"1.0\"?><queues timestamp=\"2026-12-13T09:30:00Z\"><queue id=\"" + id +
           "\" domain=\"example.com\" active=\"true\"/></queues>";
}

const std::string kConference =
    "<?xml version=\"1.0\"?><conference-info xmlns=\"urn:ietf:params:xml:ns:conference-info\" "
    "entity=\"sip:conf-42@example.com\" state=\"full\" version=\"3\"></conference-info>";

class EventClientsTest : public testing::SubscriptionFixture {
protected:
    EventClientsTest() {
        dum.addClientSubscriptionHandler("orlisk-queue-statistics", &queueUac);
        dum.addClientSubscriptionHandler("conference", &conferenceUac);
    }

    QueueUac queueUac{dum};
    AdHocConferenceUac conferenceUac{dum};
};

TEST_F(EventClientsTest, EachClientsSubscribeNamesItsPackageAndAcceptsItsBody) {
    PresenceUac presence{dum};
    DialogUac dialog{dum};
    MwiUac mwi{dum};
    dum.addClientSubscriptionHandler("presence", &presence);
    dum.addClientSubscriptionHandler("dialog", &dialog);
    dum.addClientSubscriptionHandler("message-summary", &mwi);
    struct Case {
        std::function<std::shared_ptr<void>()> subscribe;
        std::string event;
        sip::Mime accepted;
    };
    const sip::Uri target("sip:alice@example.com");
    const std::vector<Case> cases = {
        {[&] { return presence.Subscribe(target, profile); }, "presence",
         sip::Mime("application", "pidf+xml")},
        {[&] { return dialog.Subscribe(target, profile); }, "dialog",
         sip::Mime("application", "dialog-info+xml")},
        {[&] { return mwi.Subscribe(target, profile); }, "message-summary",
         sip::Mime("application", "simple-message-summary")},
        {[&] { return queueUac.Subscribe(target, profile); }, "orlisk-queue-statistics",
         sip::Mime("application", "orlisk-queue-statistics+xml")},
        {[&] { return conferenceUac.Subscribe(target, profile); }, "conference",
         sip::Mime("application", "conference-info+xml")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        std::shared_ptr<void> usage = c.subscribe();
        auto subscribe = sent();
        EXPECT_EQ(subscribe->header(sip::h_Event).value(), c.event);
        ASSERT_EQ(subscribe->header(sip::h_Accepts).size(), 1u);
        EXPECT_EQ(subscribe->header(sip::h_Accepts).front(), c.accepted);
        EXPECT_FALSE(subscribe->exists(sip::h_Supporteds));
    }
}

TEST_F(EventClientsTest, TheQueueUsageKeepsTheLatestDocumentOnly) {
    auto queues = queueUac.Subscribe(sip::Uri("sip:alice@example.com"), profile);
    auto subscribe = sent();
    answer(*subscribe, 200);
    EXPECT_TRUE(queues->GetQueues().empty());
    EXPECT_EQ(notify(*subscribe, "active", kQueueType, Queues("sales")), 200);
    EXPECT_EQ(notify(*subscribe, "active", kQueueType, Queues("support")), 200);
    EXPECT_EQ(notify(*subscribe, "active", "application/simple-message-summary",
                     "Messages-Waiting: yes\r\n"),
              415);
    ASSERT_EQ(queues->GetQueues().size(), 1u);
    EXPECT_EQ(queues->GetQueues()[0].id, L"support");
    EXPECT_EQ(queues->GetTimestamp(), L"2026-12-13T09:30:00Z");
}

TEST_F(EventClientsTest, TheConferenceUsageHandsEachDocumentOnBeforeTheAnswer) {
    auto conference = conferenceUac.Subscribe(sip::Uri("sip:conf-42@example.com"), profile);
    auto subscribe = sent();
    answer(*subscribe, 200);
    std::vector<std::string> events;
    boost::signals2::scoped_connection updated =
        conference->ConnectOnUpdated([&] { events.push_back("updated"); });
    boost::signals2::scoped_connection document = conference->ConnectOnConfUpdated(
        [&](const AdHocConfSubscription&, const AdHocConfEvent& event) {
            events.push_back("conference " + std::to_string(event.GetVersion()));
            EXPECT_TRUE(transport.sent.empty()) << "not answered yet";
        });
    EXPECT_EQ(notify(*subscribe, "active", kConferenceType, kConference), 200);
    EXPECT_EQ(events, (std::vector<std::string>{"updated", "conference 3"}));
    events.clear();
    EXPECT_EQ(notify(*subscribe, "active", "application/pidf+xml", "<presence/>"), 415);
    EXPECT_EQ(notify(*subscribe, "active", kConferenceType, "<conference-info"), 400);
    EXPECT_EQ(events, std::vector<std::string>{"updated"}) << "the malformed one was read";
}

}  // namespace
}  // namespace mdl
