// The server's ACD queue-statistics documents.
#include "sip_manager/bodies/queuecontents.h"

#include <gtest/gtest.h>

#include <boost/lexical_cast.hpp>
#include <string>

#include "core/sip_manager/bodies/receivedbody.h"
#include "sipstack/message/contentsfactorybase.h"

namespace mdl {
namespace {

using testing::Received;
using testing::Unread;

constexpr std::string_view kQueueType = "application/orlisk-queue-statistics+xml";

const std::string kTwoQueues =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<queues timestamp=\"2026-12-13T09:30:00Z\">\n"
    "  <queue id=\"sales\" domain=\"example.com\" active=\"true\" nightmode=\"false\" "
    "queue-type=\"acd\" reason=\"\">\n"
    "    <description> Sales &amp; Support </description>\n"
    "    <statistics length=\"3\" next=\"12\" last=\"40\" agents=\"5\" free-agents=\"2\"/>\n"
    "  </queue>\n"
    "  <queue id=\"night\" active=\"False\" nightmode=\"TRUE\"><description>a</description>"
    "<description>b<x>ignored</x></description></queue>\n"
    "</queues>\n";

TEST(QueueContentsTest, ReadsQueuesFromAReceivedMessage) {
    EXPECT_NE(sip::ContentsFactoryBase::find(QueueContents::GetStaticType()), nullptr);
    const auto body = Received<QueueContents>(kQueueType, kTwoQueues);
    EXPECT_FALSE(body->isParsed());
    EXPECT_EQ(body->GetTimestamp(), L"2026-12-13T09:30:00Z");
    const auto queues = body->GetQueues();
    ASSERT_EQ(queues.size(), 2u);
    QueueInfo sales;
    sales.id = L"sales";
    sales.domain = L"example.com";
    sales.active = true;
    sales.queueType = L"acd";
    sales.description = L"Sales&Support";  // each piece the reader delivers is trimmed
    sales.length = 3;
    sales.next = L"12";
    sales.last = L"40";
    sales.agents = 5;
    sales.freeAgents = 2;
    EXPECT_EQ(queues[0], sales);
    EXPECT_EQ(queues[1].id, L"night");
    EXPECT_TRUE(queues[1].active);
    EXPECT_FALSE(queues[1].nightmode);
    EXPECT_EQ(queues[1].description, L"ab");
}

TEST(QueueContentsTest, EachCase) {
    struct Case {
        const char* name;
        std::string text;
        std::size_t queues;
        QueueInfo first;
    };
    QueueInfo bare;
    bare.active = true;
    QueueInfo stats = bare;
    stats.length = 3;
    stats.agents = 4;
    QueueInfo badFree = stats;
    QueueInfo inactive;
    QueueInfo attendant = bare;
    attendant.role = L"attendant";
    const Case cases[] = {
        {"empty queues", "<queues timestamp=\"t\"/>", 0, {}},
        {"queue without attributes", "<queues><queue/></queues>", 1, bare},
        {"active false", "<queues><queue active=\"false\"/></queues>", 1, inactive},
        {"role", "<queues><queue role=\"attendant\"/></queues>", 1, attendant},
        {"no free agents",
         "<queues><queue><statistics length=\"3\" agents=\"4\"/></queue></queues>", 1, stats},
        {"bad free agents",
         "<queues><queue><statistics length=\"3\" agents=\"4\" free-agents=\"x\"/></queue>"
         "</queues>",
         1, badFree},
        {"bad agents keep both",
         "<queues><queue><statistics length=\"3\" agents=\"\" free-agents=\"9\"/></queue>"
         "</queues>",
         1,
         [&] {
             QueueInfo q = bare;
             q.length = 3;
             return q;
         }()},
        {"prefixed root", "<q:queues xmlns:q=\"urn:x\"><q:queue/></q:queues>", 0, {}},
        {"other root", "<presence><queues><queue/></queues></presence>", 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto body = Unread<QueueContents>(c.text);
        const auto queues = body.GetQueues();
        ASSERT_EQ(queues.size(), c.queues);
        if (!queues.empty()) {
            EXPECT_EQ(queues[0], c.first);
        }
    }
}

TEST(QueueContentsTest, FailuresKeepWhatWasRead) {
    auto badLength = Unread<QueueContents>(
        "<queues><queue id=\"a\"/><queue id=\"b\"><statistics length=\"abc\"/></queue></queues>");
    EXPECT_THROW(badLength.GetQueues(), boost::bad_lexical_cast);
    EXPECT_EQ(badLength.GetQueues().size(), 2u);

    const std::string cut = kTwoQueues.substr(0, kTwoQueues.find("<description>a"));
    auto truncated = Unread<QueueContents>(cut);
    EXPECT_THROW(truncated.GetQueues(), QueueContents::Exception);
    const auto queues = truncated.GetQueues();
    ASSERT_EQ(queues.size(), 2u);
    EXPECT_EQ(queues[0].id, L"sales");
    EXPECT_EQ(queues[1].id, L"night");

    for (const std::string& text : {std::string(), std::string("<queues><queue></queues>"),
                                    std::string("<!DOCTYPE q [<!ENTITY e SYSTEM \"/etc/hosts\">]>"
                                                "<queues timestamp=\"&e;\"/>")}) {
        auto broken = Unread<QueueContents>(text);
        EXPECT_THROW(broken.GetQueues(), QueueContents::Exception) << text;
        EXPECT_TRUE(broken.GetTimestamp().empty());
    }
}

TEST(QueueContentsTest, CopiesAndEncoding) {
    auto body = Unread<QueueContents>(kTwoQueues);
    const auto unread = body.clone();
    EXPECT_EQ(unread->getBodyData(), kTwoQueues);
    EXPECT_EQ(dynamic_cast<QueueContents&>(*unread).GetQueues().size(), 2u);
}

}  // namespace
}  // namespace mdl
