// The message-waiting and ACD queue services over their subscriptions of the account's own
// address, with the notifier played in raw SIP under virtual time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/messaging/mwimanager.h"
#include "engine/messaging/queuemanager.h"
#include "messagingfixture.h"

namespace messagingtest {
namespace {

using Counts = std::vector<std::pair<int, int>>;

// Tests MwiManager and QueueManager as subscribers: each sends a SUBSCRIBE when started, the test
// accepts it and then plays NOTIFYs, and the getters and signals show what the service kept. The
// two treat the end of a subscription differently. The message counts go back to zero, while the
// queue list stays until the service is stopped. Both services signal through connections that
// count the calls, so missing and surplus signals are both noticed.
const std::string kSummary = "application/simple-message-summary";
const std::string kQueueType = "application/orlisk-queue-statistics+xml";

class MwiManagerTest : public MessagingFixture {
protected:
    // Voice, fax, missed calls, call recordings.
    Counts counts() {
        Counts out;
        for (auto get : {&mdl::IMwiManager::GetVoiceMessages, &mdl::IMwiManager::GetFaxMessages,
                         &mdl::IMwiManager::GetMissedCallsMessages,
                         &mdl::IMwiManager::GetCallRecordingMessages}) {
            // A getter that writes nothing leaves the -1 values standing, so an untouched count
            // can be told from a real zero.
            mdl::MessageCount count{-1, -1};
            (mwi.*get)(count);
            out.emplace_back(count.newCount, count.oldCount);
        }
        return out;
    }
    // Starts the service; the SUBSCRIBE it sent, accepted.
    std::unique_ptr<sip::SipMessage> start() {
        mwi.Start();
        auto subscribe = sent();
        // Accepts the subscription before the test goes on; the returned request is what notify()
        // needs to address its NOTIFYs to it.
        answer(*subscribe, 200);
        return subscribe;
    }

    // As a member of the derived class, the service is destroyed before the fixture's account and
    // agent, which it works with.
    mdl::MwiManager mwi{&account};
    int updated = 0;
    int ended = 0;
    boost::signals2::scoped_connection onUpdated =
        mwi.ConnectMessagesUpdated([this] { ++updated; });
    boost::signals2::scoped_connection onEnded = mwi.ConnectMessagesTerminated([this] { ++ended; });
};

TEST_F(MwiManagerTest, ClassesMissingFromASummaryKeepTheirCounts) {
    EXPECT_EQ(counts(), (Counts{{-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}}));  // never started
    const auto subscribe = start();
    EXPECT_EQ(subscribe->header(sip::h_Event).value(), "message-summary");
    // The service subscribes to the account's own address, which the fixture sets as the default
    // From.
    EXPECT_EQ(subscribe->header(sip::h_RequestLine).uri().toString(), "sip:alice@example.com");
    // Starting alone turns the counts into zeros, before any summary has arrived.
    EXPECT_EQ(counts(), (Counts{{0, 0}, {0, 0}, {0, 0}, {0, 0}}));
    // 2/8 means 2 new and 8 old messages. The urgent counts in brackets do not appear in the
    // result.
    EXPECT_EQ(notify(*subscribe, "active", kSummary,
                     "Messages-Waiting: yes\r\nVoice-Message: 2/8 (0/2)\r\n"),
              200);
    EXPECT_EQ(counts(), (Counts{{2, 8}, {0, 0}, {0, 0}, {0, 0}}));
    // This summary has no voice line, so voice must still read 2/8 afterwards while the other
    // three classes change.
    EXPECT_EQ(notify(*subscribe, "active", kSummary,
                     "Messages-Waiting: yes\r\nFax-Message: 1/0\r\nMissed-Calls-Message: 3/1\r\n"
                     "Call-Recording-Message: 0/5\r\n"),
              200);
    EXPECT_EQ(counts(), (Counts{{2, 8}, {1, 0}, {3, 1}, {0, 5}}));
    EXPECT_EQ(updated, 2);
    EXPECT_EQ(ended, 0);
}

TEST_F(MwiManagerTest, TheSubscriptionsEndZeroesTheCountsAndTheServiceRunsOn) {
    const auto subscribe = start();
    notify(*subscribe, "active", kSummary, "Messages-Waiting: yes\r\nVoice-Message: 2/8\r\n");
    // The final NOTIFY carries no summary; the end itself clears the counts and is signalled once.
    notify(*subscribe, "terminated;reason=noresource");
    EXPECT_EQ(counts(), (Counts{{0, 0}, {0, 0}, {0, 0}, {0, 0}}));
    EXPECT_EQ(ended, 1);
    EXPECT_TRUE(mwi.IsStarted());
}

TEST_F(MwiManagerTest, StoppingZeroesTheCountsAndSaysSoWithoutAnyNotify) {
    start();
    // The end is signalled within the call: the test plays neither an answer nor a NOTIFY before
    // it checks.
    mwi.Stop();
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(counts(), (Counts{{0, 0}, {0, 0}, {0, 0}, {0, 0}}));
    // The stop un-SUBSCRIBEs.
    const auto unsubscribe = sent();
    // In SIP a SUBSCRIBE with Expires 0 ends the subscription.
    EXPECT_EQ(unsubscribe->header(sip::h_Expires).value(), 0u);
}

// The timestamp is the same in each document, so the tests can show that it is kept but not that
// it changes.
std::string Queues(const std::string& inner) {
    return "<?xml version=\"1.0\"?><queues timestamp=\"2026-12-13T09:30:00Z\">" + inner +
           "</queues>";
}

std::string Queue(const std::string& id) {
    return "<queue id=\"" + id + "\" domain=\"example.com\" active=\"true\"/>";
}

class QueueManagerTest : public MessagingFixture {
protected:
    // Reduces the list to its ids in document order, which is all these tests compare.
    std::vector<std::wstring> ids() {
        std::vector<std::wstring> out;
        for (const auto& queue : queues.GetQueues()) out.push_back(queue.id);
        return out;
    }

    mdl::QueueManager queues{&account};
    int updated = 0;
    std::vector<long> ended;
    boost::signals2::scoped_connection onUpdated =
        queues.ConnectQueuesUpdated([this] { ++updated; });
    boost::signals2::scoped_connection onEnded =
        queues.ConnectSubscriptionTerminated([this](long code) { ended.push_back(code); });
};

TEST_F(QueueManagerTest, EachDocumentReplacesTheListAndTheStopEmptiesIt) {
    queues.Start();
    const auto subscribe = sent();
    EXPECT_EQ(subscribe->header(sip::h_Event).value(), "orlisk-queue-statistics");
    answer(*subscribe, 200);
    EXPECT_EQ(notify(*subscribe, "active", kQueueType, Queues(Queue("sales") + Queue("support"))),
              200);
    EXPECT_EQ(ids(), (std::vector<std::wstring>{L"sales", L"support"}));
    EXPECT_EQ(queues.GetTimestamp(), L"2026-12-13T09:30:00Z");
    // A document without queues is still an update: it empties the list and is signalled like the
    // others.
    EXPECT_EQ(notify(*subscribe, "active", kQueueType, Queues("")), 200);
    EXPECT_TRUE(ids().empty());
    EXPECT_EQ(updated, 2);
    EXPECT_EQ(notify(*subscribe, "active", kQueueType, Queues(Queue("night"))), 200);

    // This end is reported with code 0 and leaves the last list, "night", in place.
    notify(*subscribe, "terminated;reason=noresource");
    EXPECT_EQ(ended, std::vector<long>{0});
    EXPECT_EQ(ids(), std::vector<std::wstring>{L"night"});

    queues.Stop();
    // Three documents and the emptying by Stop() make four updates; the end of the subscription
    // was not one.
    EXPECT_EQ(updated, 4);
    EXPECT_TRUE(ids().empty());
    // Stopping clears the queues but not the timestamp of the last document.
    EXPECT_EQ(queues.GetTimestamp(), L"2026-12-13T09:30:00Z");
}

}  // namespace
}  // namespace messagingtest
