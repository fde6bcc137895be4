// Hold and resume of a connected call under virtual time, on a recording SDP channel: what the
// states report, send and signal.
#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/signals2/signal.hpp>

#include "callchannelfixture.h"
#include "engine/core/ilocalcallmanager.h"
#include "support/fakelocalcallmanager.h"

namespace callstest {
namespace {

using State = mdl::ILocalCallChannel::State;
using Result = mdl::ICallControl::OperationResult;

// The local call manager as a held call sees it, without SIP: the test sets how many calls
// have two-way media and ends the hold batches.
using ManagerDouble = testsupport::FakeLocalCallManager;

class HoldTest : public CallChannelTest {
protected:
    // A connected call with its hold outcomes, levels and reminders recorded in `heard`.
    std::shared_ptr<mdl::LocalCallChannel> Call() {
        auto call = Connected();
        call->SetLocalCallManager(&manager);
        connections[3].reset();  // the duration ticks of minutes on hold would bury the rest
        auto note = [this](const char* what) {
            return [this, what](mdl::ICallControl&) { heard.push_back(what); };
        };
        outcomes = {call->ConnectHoldSucceeded(note("hold succeeded")),
                    call->ConnectHoldFailed(note("hold failed")),
                    call->ConnectUnholdSucceeded(note("resume succeeded")),
                    call->ConnectUnholdFailed(note("resume failed")),
                    call->ConnectLevelsChanged(
                        [this](const mdl::ILocalCallChannel::ChannelPtr&, int in, int out, int q) {
                            if (in == 0 && out == 0 && q == 0) heard.push_back("levels 0");
                        }),
                    call->ConnectHoldReminder([this](const mdl::ILocalCallChannel::ChannelPtr&) {
                        heard.push_back("reminder");
                    })};
        Forget();
        return call;
    }
    // A call held by this side.
    std::shared_ptr<mdl::LocalCallChannel> Held() {
        auto call = Call();
        call->HoldClick();
        Answer(*call);
        Forget();
        return call;
    }
    void Answer(mdl::LocalCallChannel& call) { call.OnAnswer({}, *Response(200, "OK"), *Sdp()); }

    ManagerDouble manager;
    std::vector<mdl::ICallControl::Connection> outcomes;
};

TEST_F(HoldTest, AHoldIsAnInactiveReofferAndTheAnswerMutesTheCall) {
    auto call = Call();
    EXPECT_EQ(call->Hold(), Result::Pending);
    EXPECT_EQ(call->GetStateText(), L"Holding");
    EXPECT_EQ(sent, (Lines{"hold"}));
    Answer(*call);
    EXPECT_EQ(sent, (Lines{"hold", "stop send"}));
    EXPECT_EQ(heard, (Lines{"status 7", "hold succeeded", "status 6", "levels 0"}));
    EXPECT_EQ(call->GetStateText(), L"On Hold");
    EXPECT_TRUE(call->IsHeldLocally());
    EXPECT_TRUE(call->IsMicrophoneMuted());
    EXPECT_TRUE(call->CanResume());
    EXPECT_FALSE(call->CanHold());
}

TEST_F(HoldTest, TheResultsOfHoldAndUnholdFollowTheState) {
    auto call = Call();
    EXPECT_EQ(call->Unhold(), Result::Done);
    EXPECT_EQ(call->GetHoldState(), 1);
    call->HoldClick();
    EXPECT_EQ(call->Hold(), Result::Pending) << "nothing more happens";
    EXPECT_EQ(call->Unhold(), Result::Done);
    Answer(*call);
    EXPECT_EQ(call->Hold(), Result::Done);
    EXPECT_EQ(call->GetHoldState(), 0);
    EXPECT_EQ(call->Unhold(), Result::Pending);
    EXPECT_EQ(call->GetStateText(), L"Resuming");
    EXPECT_EQ(call->Unhold(), Result::NotAllowed);
    EXPECT_EQ(sent, (Lines{"hold", "stop send", "resume"}));
}

TEST_F(HoldTest, ARefusedHoldRestartsTheMediaAndReportsTheFailure) {
    auto call = Call();
    call->HoldClick();
    call->OnOfferRejected(Response(488, "Not Acceptable Here").get());
    EXPECT_EQ(heard, (Lines{"status 7", "hold failed", "status 5"}));
    EXPECT_EQ(sent, (Lines{"hold", "direction sendrecv", "start playout", "start send"}))
        << "the refused offer's direction is dropped";
    EXPECT_TRUE(call->CanHold());
    EXPECT_FALSE(call->IsMicrophoneMuted());
}

// A hold asked while the user's transfer is holding the call (a new call holds the others) is
// that hold: it reports once the transfer's hold is answered or refused.
TEST_F(HoldTest, AHoldAskedWhileTheUsersTransferHoldsTheCallReportsThatHold) {
    struct Row {
        const char* name;
        bool answered;
        const char* outcome;
        bool waitsForATarget;
    };
    for (const Row& row : {Row{"answered", true, "hold succeeded", true},
                           Row{"refused", false, "hold failed", false}}) {
        auto call = Call();
        call->TransferClick();
        EXPECT_EQ(call->Hold(), Result::Pending) << row.name;
        if (row.answered)
            Answer(*call);
        else
            call->OnOfferRejected(Response(488, "Not Acceptable Here").get());
        EXPECT_EQ(std::count(heard.begin(), heard.end(), row.outcome), 1) << row.name;
        EXPECT_EQ(std::count_if(heard.begin(), heard.end(),
                                [](const std::string& line) { return line.starts_with("hold "); }),
                  1)
            << row.name;
        EXPECT_EQ(call->CanCompleteTransfer(), row.waitsForATarget) << row.name;
        EXPECT_EQ(call->IsHeldLocally(), row.waitsForATarget) << row.name;
    }
}

TEST_F(HoldTest, AResumeIsASendrecvReofferAndItsAnswerUnmutes) {
    auto call = Held();
    call->ResumeClick();
    EXPECT_EQ(sent, (Lines{"resume"}));
    EXPECT_FALSE(call->IsMicrophoneMuted());
    Answer(*call);
    EXPECT_EQ(heard, (Lines{"status 8", "resume succeeded", "status 5"}));
    EXPECT_EQ(call->GetStateText(), L"Connected");
    EXPECT_TRUE(manager.holdRequests.empty()) << "no other call had two-way media";
}

TEST_F(HoldTest, ARefusedResumeLeavesTheCallHeldAndStartsANewReminderPeriod) {
    auto call = Held();
    Advance(20000);
    call->ResumeClick();
    call->OnOfferRejected(Response(500, "Server Internal Error").get());
    EXPECT_EQ(heard, (Lines{"status 8", "resume failed", "status 6", "levels 0"}));
    EXPECT_EQ(sent, (Lines{"resume", "direction inactive"}));
    EXPECT_TRUE(call->IsMicrophoneMuted());
    Advance(20000);
    EXPECT_EQ(heard.back(), "levels 0") << "the first reminder was cancelled by the resume";
    Advance(10000);
    EXPECT_EQ(heard.back(), "reminder");
}

TEST_F(HoldTest, TheHoldReminderFiresOnceThirtySecondsAfterTheHold) {
    auto call = Held();
    Advance(29999);
    EXPECT_TRUE(heard.empty());
    Advance(1);
    EXPECT_EQ(heard, (Lines{"reminder"}));
    Advance(60000);
    EXPECT_EQ(heard, (Lines{"reminder"}));
}

TEST_F(HoldTest, ResumingFromTheUserInterfaceHoldsTheOtherCallsFirst) {
    auto call = Held();
    manager.nonHeld = 1;
    call->ResumeClick();
    EXPECT_EQ(heard, (Lines{"status 8"}));
    EXPECT_EQ(manager.holdRequests, (std::vector<std::wstring>{L"1"}));
    EXPECT_TRUE(sent.empty()) << "the resume offer waits for the others";
    manager.holdResult(true);
    EXPECT_EQ(sent, (Lines{"resume"}));
    EXPECT_EQ(call->GetStateText(), L"Resuming");
}

TEST_F(HoldTest, WhenTheOtherCallsCannotBeHeldTheCallStaysOnHold) {
    auto call = Held();
    manager.nonHeld = 1;
    call->HeadsetResumeCall();
    manager.holdResult(false);
    EXPECT_EQ(heard, (Lines{"status 8", "status 6", "levels 0"}));
    EXPECT_TRUE(sent.empty());
    manager.holdResult(true);  // late: LocalHold takes no hold result
    EXPECT_TRUE(sent.empty());
}

TEST_F(HoldTest, ResumingThroughTheApiDoesNotHoldTheOthers) {
    auto call = Held();
    manager.nonHeld = 2;
    EXPECT_EQ(call->Unhold(), Result::Pending);
    EXPECT_TRUE(manager.holdRequests.empty());
    EXPECT_EQ(sent, (Lines{"resume"}));
}

TEST_F(HoldTest, AHoldClickWhileHoldingIsKeptAndResumesRightAfterTheHold) {
    auto call = Call();
    call->HoldClick();
    call->HoldClick();
    Answer(*call);
    EXPECT_EQ(heard, (Lines{"status 7", "hold succeeded", "status 8"}))
        << "LocalHold's own entry work never runs";
    EXPECT_EQ(sent, (Lines{"hold", "stop send", "resume"}));
    EXPECT_FALSE(call->IsMicrophoneMuted());
}

TEST_F(HoldTest, AHoldClickKeptThroughARefusedHoldStartsANewHold) {
    auto call = Call();
    call->HoldClick();
    call->HoldClick();
    call->OnOfferRejected(nullptr);
    EXPECT_EQ(heard, (Lines{"status 7", "hold failed", "status 7"}));
    EXPECT_EQ(sent, (Lines{"hold", "direction sendrecv", "start playout", "start send", "hold"}));
}

TEST_F(HoldTest, AHoldClickWhileResumingIsDropped) {
    auto call = Held();
    call->ResumeClick();
    call->HoldClick();
    Answer(*call);
    EXPECT_EQ(call->GetStateText(), L"Connected");
    EXPECT_EQ(sent, (Lines{"resume"}));
}

TEST_F(HoldTest, AnOfferTheDialogRefusesIsTriedAgainWithGrowingDelays) {
    auto call = Call();
    media->offersRefused = 2;
    call->HoldClick();
    EXPECT_EQ(sent, (Lines{"hold refused"}));
    Advance(199);
    EXPECT_EQ(sent, (Lines{"hold refused"}));
    Advance(1);
    EXPECT_EQ(sent, (Lines{"hold refused", "hold refused"}));
    Advance(400);
    EXPECT_EQ(sent, (Lines{"hold refused", "hold refused", "hold"}));
    Answer(*call);
    EXPECT_EQ(call->GetStateText(), L"On Hold");
}

TEST_F(HoldTest, AfterNineRefusedAttemptsTheHoldFails) {
    auto call = Call();
    media->offersRefused = 100;
    call->HoldClick();
    Advance(51000 - 1);
    EXPECT_EQ(sent.size(), 8u);
    EXPECT_EQ(call->GetStateText(), L"Holding");
    Advance(1);
    EXPECT_EQ(sent.size(), 9u + 3u) << "the ninth attempt, then the media restart";
    EXPECT_EQ(heard, (Lines{"status 7", "hold failed", "status 5"}));
    Advance(60000);
    EXPECT_EQ(sent.size(), 12u);
}

TEST_F(HoldTest, ResumeAttemptsRefusedToTheEndLeaveTheCallHeld) {
    auto call = Held();
    media->offersRefused = 100;
    call->ResumeClick();
    Advance(51000);
    EXPECT_EQ(heard, (Lines{"status 8", "resume failed", "status 6", "levels 0"}));
}

TEST_F(HoldTest, AFarEndHangupWhileAHoldWaitsStopsTheRetries) {
    auto call = Call();
    media->offersRefused = 100;
    call->HoldClick();
    call->OnTerminated(sip::TerminatedReason::RemoteBye, nullptr);
    EXPECT_EQ(heard, (Lines{"status 7", "levels 0", "status 11", "status 16"}));
    Advance(60000);
    EXPECT_EQ(sent, (Lines{"hold refused"}));
}

// A far-end answer whose media cannot run is never shown as a held or resumed call.
TEST_F(HoldTest, AnUnusableAnswerToTheHoldEndsTheCallWithAText) {
    auto call = Call();
    call->HoldClick();
    media->executes = false;
    Answer(*call);
    EXPECT_EQ(heard,
              (Lines{"status 7", "hold failed", "failure", "levels 0", "status 10", "status 16"}));
    Advance(10);
    EXPECT_EQ(sent, (Lines{"hold", "release"}));
}

TEST_F(HoldTest, AnUnusableAnswerToTheResumeEndsTheCallWithAText) {
    auto call = Held();
    call->ResumeClick();
    media->executes = false;
    Answer(*call);
    EXPECT_EQ(heard, (Lines{"status 8", "resume failed", "failure", "levels 0", "status 10",
                            "status 16"}));
    EXPECT_NE(call->GetStateText(), L"Connected");
}

TEST_F(HoldTest, TheFarEndsHoldIsAnsweredAndShownAsRemoteHold) {
    auto call = Call();
    media->heldByRemote = true;
    call->OnOffer(*Request("INVITE"), *Sdp());
    EXPECT_EQ(heard, (Lines{"status 13"}));
    EXPECT_EQ(call->GetStateText(), L"Remote hold");
    EXPECT_FALSE(call->CanHold());
    EXPECT_FALSE(call->CanTransfer());
    media->heldByRemote = false;
    call->OnOffer(*Request("INVITE"), *Sdp());
    EXPECT_EQ(heard, (Lines{"status 13", "status 5"}));
    EXPECT_EQ(call->GetStateText(), L"Connected");
    EXPECT_EQ(sent, (Lines{"read headers", "answer", "read headers", "answer"}));
}

TEST_F(HoldTest, WhileHeldWithoutMusicTheFarEndsReofferIsAnsweredByTheConnectedCall) {
    auto call = Held();
    media->heldByRemote = true;
    call->OnOffer(*Request("INVITE"), *Sdp());
    EXPECT_EQ(heard, (Lines{"status 13"}));
    EXPECT_EQ(call->GetStateText(), L"On Hold") << "the machine stays in LocalHold";
    call->OnOfferRequired(*Request("INVITE"));
    EXPECT_EQ(sent, (Lines{"read headers", "answer", "read headers", "offer"}));
}

TEST_F(HoldTest, TheHeadsetHoldsAnActiveCallOnlyAndLeavingTheCallClearsTheLevels) {
    auto call = Call();
    call->HeadsetResumeCall();
    EXPECT_TRUE(sent.empty());
    call->HeadsetHoldCall();
    EXPECT_EQ(sent, (Lines{"hold"}));
    call->HeadsetHoldCall();
    Answer(*call);
    Forget();
    call->HangupClick();
    EXPECT_EQ(heard, (Lines{"levels 0", "status 10", "status 16"}));
}

}  // namespace
}  // namespace callstest
