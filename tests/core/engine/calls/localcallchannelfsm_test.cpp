#include <functional>
#include <memory>
#include <string>

#include "callchannelfixture.h"

namespace callstest {
namespace {

using Call = std::shared_ptr<mdl::LocalCallChannel>;
class TransitionTableTest;

// One row of the transition table: a call brought to a state, one event, and what follows
// within the next 20 ms: the state shown, the reports heard and the SIP sent.
struct TransitionCase {
    const char* name;
    std::function<Call(TransitionTableTest&)> from;
    std::function<void(mdl::LocalCallChannel&)> event;
    std::wstring text;
    Lines heard;
    Lines sent;
};

class TransitionTableTest : public CallChannelTest,
                            public testing::WithParamInterface<TransitionCase> {
public:
    Call Outgoing() { return MakeOutgoing(); }
    Call Calling() {
        auto call = MakeOutgoing();
        call->InitOutgoing();
        return call;
    }
    Call Proceeding() {
        auto call = Calling();
        call->OnProvisional(*Response(183, "Session Progress"));
        return call;
    }
    Call Ring() { return Ringing(); }
    Call Connect() { return Connected(); }
    Call Holding() {
        auto call = Connected();
        call->HoldClick();
        return call;
    }
    Call OnHold() {
        auto call = Holding();
        call->OnAnswer({}, *Response(200, "OK"), *Sdp());
        return call;
    }
    Call Failed() {
        auto call = Calling();
        call->OnFailure(*Response(486, "Busy Here"));
        return call;
    }
};

TEST_P(TransitionTableTest, ReachesTheStateWithItsReportsAndSip) {
    const TransitionCase& c = GetParam();
    Call call = c.from(*this);
    Forget();
    c.event(*call);
    Advance(20);
    EXPECT_EQ(call->GetStateText(), c.text);
    EXPECT_EQ(heard, c.heard);
    EXPECT_EQ(sent, c.sent);
}

using T = TransitionTableTest;
using Ch = mdl::LocalCallChannel;

INSTANTIATE_TEST_SUITE_P(
    Rows, TransitionTableTest,
    testing::Values(
        TransitionCase{"InitialInitOutgoing",
                       &T::Outgoing,
                       [](Ch& c) { c.InitOutgoing(); },
                       L"Calling",
                       {"status 0"},
                       {"invite"}},
        TransitionCase{"InitialHangupOnlySchedulesRemoval",
                       &T::Outgoing,
                       [](Ch& c) { c.HangupClick(); },
                       L"Unknown",
                       {"status 16", "terminated 0", "stopped"},
                       {}},
        TransitionCase{"InitialOfferRings",
                       &T::Outgoing,
                       [](Ch& c) { c.OnOffer(*Request("INVITE"), *Sdp()); },
                       L"Ringing",
                       {"status 3"},
                       {"read headers", "180"}},
        TransitionCase{"InitialOfferRequiredRings",
                       &T::Outgoing,
                       [](Ch& c) { c.OnOfferRequired(*Request("INVITE")); },
                       L"Ringing",
                       {"status 3"},
                       {"read headers", "180"}},
        TransitionCase{"Calling183Proceeds",
                       &T::Calling,
                       [](Ch& c) { c.OnProvisional(*Response(183, "Session Progress")); },
                       L"Calling",
                       {},
                       {"read headers"}},
        TransitionCase{"Calling180AlertsWithRingback",
                       &T::Calling,
                       [](Ch& c) { c.OnProvisional(*Response(180, "Ringing")); },
                       L"Calling",
                       {"status 1"},
                       {"read headers", "play ringback"}},
        TransitionCase{"CallingTerminatedHasNoReaction",
                       &T::Calling,
                       [](Ch& c) { c.OnTerminated(sip::TerminatedReason::Error, nullptr); },
                       L"Calling",
                       {},
                       {}},
        TransitionCase{"CallingHeadsetHangupDisconnects",
                       &T::Calling,
                       [](Ch& c) { c.HeadsetTerminateCall(); },
                       L"Disconnecting",
                       {"status 10", "status 16"},
                       {"release"}},
        TransitionCase{"CallingHangupDisconnects",
                       &T::Calling,
                       [](Ch& c) { c.HangupClick(); },
                       L"Disconnecting",
                       {"status 10", "status 16"},
                       {"release"}},
        TransitionCase{"ProceedingHeadsetHangupDisconnects",
                       &T::Proceeding,
                       [](Ch& c) { c.HeadsetTerminateCall(); },
                       L"Disconnecting",
                       {"status 10", "status 16"},
                       {"stop file", "release"}},
        TransitionCase{"CallingFailureFails",
                       &T::Calling,
                       [](Ch& c) { c.OnFailure(*Response(486, "Busy Here")); },
                       L"Failed",
                       {"status 4"},
                       {}},
        TransitionCase{"CallingConnects",
                       &T::Calling,
                       [](Ch& c) { c.OnOutgoingConnected(*Response(200, "OK")); },
                       L"Connected",
                       {"status 5"},
                       {"read headers"}},
        TransitionCase{"RingingAnswerWithKeptOffer",
                       &T::Ring,
                       [](Ch& c) { c.Answer(); },
                       L"Connected",
                       {"status 5"},
                       {"200 with answer"}},
        TransitionCase{"RingingHangupDeclines",
                       &T::Ring,
                       [](Ch& c) { c.Hangup(); },
                       L"Declining call",
                       {"status 12"},
                       {"603"}},
        TransitionCase{"RingingCancelledByCaller",
                       &T::Ring,
                       [](Ch& c) {
                           c.OnTerminated(sip::TerminatedReason::RemoteCancel,
                                          Request("CANCEL").get());
                       },
                       L"Disconnected",
                       {"status 11", "status 16"},
                       {}},
        TransitionCase{"ConnectedReofferAnswered",
                       &T::Connect,
                       [](Ch& c) { c.OnOffer(*Request("INVITE"), *Sdp()); },
                       L"Connected",
                       {"status 5"},
                       {"read headers", "answer"}},
        TransitionCase{"ConnectedOfferRequired",
                       &T::Connect,
                       [](Ch& c) { c.OnOfferRequired(*Request("INVITE")); },
                       L"Connected",
                       {},
                       {"read headers", "offer"}},
        TransitionCase{
            "ConnectedRemoteHangup",
            &T::Connect,
            [](Ch& c) { c.OnTerminated(sip::TerminatedReason::RemoteBye, Request("BYE").get()); },
            L"Disconnected",
            {"status 11", "status 16"},
            {}},
        TransitionCase{"ActiveHoldClick",
                       &T::Connect,
                       [](Ch& c) { c.HoldClick(); },
                       L"Holding",
                       {"status 7"},
                       {"hold"}},
        TransitionCase{"HoldingConfirmed",
                       &T::Holding,
                       [](Ch& c) { c.OnAnswer({}, *Response(200, "OK"), *Sdp()); },
                       L"On Hold",
                       {"status 6"},
                       {"stop send"}},
        TransitionCase{"HoldingRefused",
                       &T::Holding,
                       [](Ch& c) { c.OnOfferRejected(Response(488, "Not Acceptable").get()); },
                       L"Connected",
                       {"status 5"},
                       {"start playout", "start send"}},
        TransitionCase{"LocalHoldResume",
                       &T::OnHold,
                       [](Ch& c) { c.ResumeClick(); },
                       L"Resuming",
                       {"status 8"},
                       {"resume"}},
        TransitionCase{"LocalHoldTransferClick",
                       &T::OnHold,
                       [](Ch& c) { c.TransferClick(); },
                       L"Transfer started",
                       {},
                       {"stop playout", "stop send", "hold"}},
        TransitionCase{"ActiveTransferClick",
                       &T::Connect,
                       [](Ch& c) { c.TransferClick(); },
                       L"Transfer started",
                       {},
                       {"stop playout", "stop send", "hold"}},
        TransitionCase{"FailedHangupRemovesSoon",
                       &T::Failed,
                       [](Ch& c) { c.HangupClick(); },
                       L"Unknown",
                       {"status 16", "terminated 0", "stopped"},
                       {}}),
    [](const testing::TestParamInfo<TransitionCase>& info) { return info.param.name; });

// The queries each state answers, asked through the channel.
struct QueryCase {
    const char* name;
    std::function<Call(TransitionTableTest&)> state;
    std::wstring text;
    bool idle, answer, hangup, hold, resume, transfer, incomingUnanswered, heldLocally;
    int holdState;
};

class StateQueryTest : public TransitionTableTest {};

TEST_F(StateQueryTest, EachStateAnswersItsRow) {
    const QueryCase rows[] = {
        {"Initial", &T::Outgoing, L"", true, false, true, false, false, false, false, false, 0},
        {"Calling", &T::Calling, L"Calling", false, false, true, false, false, false, false, false,
         2},
        {"Ringing", &T::Ring, L"Ringing", false, true, true, false, false, false, true, false, 2},
        {"Active", &T::Connect, L"Connected", false, false, true, true, false, true, false, false,
         1},
        {"Holding", &T::Holding, L"Holding", false, false, true, false, false, false, false, false,
         1},
        {"LocalHold", &T::OnHold, L"On Hold", false, false, true, false, true, true, false, true,
         0},
        {"Failed", &T::Failed, L"Failed", false, false, true, false, false, false, false, false, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Call call = row.state(*this);
        EXPECT_EQ(call->GetStateText(), row.text);
        EXPECT_EQ(call->IsIdle(), row.idle);
        EXPECT_EQ(call->CanAnswer(), row.answer);
        EXPECT_EQ(call->CanHangup(), row.hangup);
        EXPECT_EQ(call->CanHold(), row.hold);
        EXPECT_EQ(call->CanResume(), row.resume);
        EXPECT_EQ(call->CanTransfer(), row.transfer);
        EXPECT_EQ(call->IsIncomingUnanswered(), row.incomingUnanswered);
        EXPECT_EQ(call->IsHeldLocally(), row.heldLocally);
        EXPECT_EQ(call->GetHoldState(), row.holdState);
        EXPECT_TRUE(call->IsPresent());
    }
}

TEST_F(StateQueryTest, ActiveShowsRemoteHoldAndRefusesHoldWhileThePeerHolds) {
    Call call = Connected();
    media->heldByRemote = true;
    EXPECT_EQ(call->GetStateText(), L"Remote hold");
    EXPECT_FALSE(call->CanHold());
    EXPECT_FALSE(call->CanTransfer());
    Forget();
    call->OnOffer(*Request("INVITE"), *Sdp());
    EXPECT_EQ(heard, (Lines{"status 13"}));
}

TEST_F(StateQueryTest, AfterRemovalNoStateAnswers) {
    Call call = MakeOutgoing();
    call->HangupClick();
    Advance(20);
    EXPECT_EQ(call->GetStateText(), L"Unknown");
    EXPECT_FALSE(call->CanHangup());
    EXPECT_FALSE(call->IsPresent());
    EXPECT_EQ(call->GetHoldState(), 2);
    EXPECT_EQ(call->Hold(), mdl::ICallControl::NotAllowed);
}

TEST_F(StateQueryTest, HoldAndUnholdResultsFollowTheState) {
    Call ringing = Ringing();
    Forget();
    EXPECT_EQ(ringing->Hold(), mdl::ICallControl::NotAllowed);
    EXPECT_TRUE(heard.empty());

    Call call = Connected();
    EXPECT_EQ(call->Unhold(), mdl::ICallControl::Done);  // handed over, nothing to resume
    EXPECT_EQ(call->GetStateText(), L"Connected");
    EXPECT_EQ(call->Hold(), mdl::ICallControl::Pending);
    EXPECT_EQ(call->GetStateText(), L"Holding");
    call->OnAnswer({}, *Response(200, "OK"), *Sdp());
    EXPECT_EQ(call->Hold(), mdl::ICallControl::Done);
    EXPECT_EQ(call->GetStateText(), L"On Hold");
    EXPECT_EQ(call->Unhold(), mdl::ICallControl::Pending);
    EXPECT_EQ(call->GetStateText(), L"Resuming");
    EXPECT_EQ(call->Unhold(), mdl::ICallControl::NotAllowed);
}

// A hold click while the hold offer runs waits for the confirmation and then resumes at once,
// before LocalHold's own entry work, which then finds nothing to do.
TEST_F(StateQueryTest, HoldingDefersAToggleUntilTheHoldIsConfirmed) {
    Call call = Connected();
    call->HoldClick();
    call->HoldClick();
    Forget();
    call->OnAnswer({}, *Response(200, "OK"), *Sdp());
    EXPECT_EQ(call->GetStateText(), L"Resuming");
    EXPECT_EQ(heard, (Lines{"status 8"}));
}

TEST_F(StateQueryTest, ConnectedStartsTheDurationTimerBeforeReportingConnected) {
    Call call = MakeOutgoing();
    call->InitOutgoing();
    boost::posix_time::ptime startWhenReported;
    auto connection = call->ConnectStateChanged([&](const mdl::ILocalCallChannel::ChannelPtr& c) {
        if (c->GetState() == mdl::ILocalCallChannel::kConnected)
            startWhenReported = c->GetStartTime();
    });
    call->OnOutgoingConnected(*Response(200, "OK"));
    EXPECT_FALSE(startWhenReported.is_not_a_date_time());
}

}  // namespace
}  // namespace callstest
