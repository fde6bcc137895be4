// Recording requests: the "Record" INFO of a call and the report of its outcome.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "callsessionfixture.h"
#include "sip_manager/bodies/customsipheaders.h"
#include "sip_manager/ua/infotransactionhandle.h"

namespace calltest {
namespace {

using Outcome = std::tuple<int, bool, int>;

class RecordingTest : public CallSessionFixture {
protected:
    RecordingTest() { session = connectedCall(); }

    // Starts or stops recording; the outcome is collected in `outcomes`.
    std::shared_ptr<mdl::InfoTransactionHandle> record(bool on) {
        auto handle = session->StartRecording(on);
        if (handle) {
            handle->SignalDone.connect([this](auto state, bool flag, int code) {
                outcomes.emplace_back(state, flag, code);
            });
        }
        return handle;
    }

    std::shared_ptr<mdl::Session> session;
    std::vector<Outcome> outcomes;
};

struct RecordingCase {
    const char* name;
    bool on;
    int answer;
    Outcome outcome;
};

class RecordingOutcomeTest : public RecordingTest,
                             public ::testing::WithParamInterface<RecordingCase> {};

TEST_P(RecordingOutcomeTest, TheAnswerIsReportedOnce) {
    const RecordingCase& c = GetParam();
    auto handle = record(c.on);
    ASSERT_TRUE(handle);
    auto info = take();
    const std::string value = c.on ? "on" : "off";
    EXPECT_EQ(info->methodStr(), "INFO");
    EXPECT_EQ(info->getBody(), "Record: " + value);
    EXPECT_EQ(info->header(sip::h_ContentType).type(), "text");
    EXPECT_EQ(info->header(sip::h_ContentType).subType(), "plain");
    EXPECT_EQ(info->header(mdl::h_Record).front().value(), value);
    EXPECT_EQ(handle->GetCSeq(), info->header(sip::h_CSeq).sequence());
    receive(ResponseTo(*info, c.answer, "b1"));
    EXPECT_EQ(outcomes, std::vector<Outcome>{c.outcome});
    // The next request goes out at once and has a handle of its own.
    EXPECT_TRUE(record(!c.on));
}

INSTANTIATE_TEST_SUITE_P(
    Recording, RecordingOutcomeTest,
    ::testing::Values(RecordingCase{"StartAccepted", true, 200, Outcome{2, true, -1}},
                      RecordingCase{"StopRejected", false, 488, Outcome{3, false, 488}},
                      RecordingCase{"StartUnavailable", true, 503, Outcome{3, true, 503}}),
    [](const ::testing::TestParamInfo<RecordingCase>& info) {
        return std::string(info.param.name);
    });

TEST_F(RecordingTest, ASecondRequestWhileTheFirstIsOpenGetsNoHandle) {
    auto first = record(true);
    ASSERT_TRUE(first);
    auto info = take();
    EXPECT_FALSE(record(false)) << "the stack queues it";
    receive(ResponseTo(*info, 200, "b1"));
    EXPECT_EQ(outcomes, (std::vector<Outcome>{Outcome{2, true, -1}}));
    // The queued INFO goes now; its answer has no handle to reach.
    auto queued = take();
    EXPECT_EQ(queued->getBody(), "Record: off");
    receive(ResponseTo(*queued, 200, "b1"));
    EXPECT_EQ(outcomes.size(), 1u);
}

TEST_F(RecordingTest, AHandleDroppedBeforeTheAnswerHearsNothing) {
    record(true).reset();
    auto info = take();
    receive(ResponseTo(*info, 200, "b1"));
    EXPECT_TRUE(outcomes.empty());
}

TEST_F(RecordingTest, TheAnswerToADtmfInfoReportsNothing) {
    auto handle = record(true);
    receive(ResponseTo(*take(), 200, "b1"));
    outcomes.clear();
    session->SendDtmf(3);
    receive(ResponseTo(*take(), 200, "b1"));
    EXPECT_TRUE(outcomes.empty());
}

TEST_F(RecordingTest, NoRequestWithoutACall) {
    auto idle = factory.CreateOutgoing(sip::NameAddr("<sip:bob@example.com>"), engine.account);
    EXPECT_FALSE(idle->StartRecording(true));
    EXPECT_EQ(idle->GetRecordingSupport(), 0);
}

// The peer's Supported and Unsupported option tags say whether it records.
struct SupportCase {
    const char* name;
    std::string headers;
    int support;
};

class RecordingSupportTest : public CallSessionFixture,
                             public ::testing::WithParamInterface<SupportCase> {};

TEST_P(RecordingSupportTest, ComesFromThePeersOptionTags) {
    auto session = connectedCall(GetParam().headers);
    EXPECT_EQ(session->GetRecordingSupport(), GetParam().support);
}

INSTANTIATE_TEST_SUITE_P(
    Recording, RecordingSupportTest,
    ::testing::Values(SupportCase{"Unknown", "", 0},
                      SupportCase{"Supported", "Supported: timer, recording\r\n", 1},
                      SupportCase{"Unsupported", "Unsupported: recording\r\n", 2},
                      SupportCase{"UnsupportedWins",
                                  "Supported: recording\r\nUnsupported: recording\r\n", 2}),
    [](const ::testing::TestParamInfo<SupportCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace calltest
