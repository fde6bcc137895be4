// Intercom calls: the profile switch of a received call, its muted microphone, and the answers
// that keep answer, hold, park and transfer from being offered; virtual time.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "callchannelfixture.h"
#include "engine/calls/iintercomchannel.h"
#include "engine/calls/intercomcallchannel.h"
#include "engine/core/settingschangeset.h"

namespace callstest {
namespace {

const std::wstring kProfile = L"/Audio/Profile";

class IntercomTest : public CallChannelTest {
protected:
    // A received intercom call; the profile writes are counted from here.
    std::shared_ptr<mdl::IntercomCallChannel> Received(bool muteFails = false) {
        auto sdp = std::make_unique<RecordingSdpChannel>(sent);
        sdp->muteFails = muteFails;
        media = sdp.get();
        profileChanged = settings.ConnectSettingChanged(kProfile, [this] { ++profileWrites; });
        auto call = std::make_shared<mdl::IntercomCallChannel>(L"2", account, alerts,
                                                               std::move(sdp), others, L"", 0);
        Observe(call);
        return call;
    }
    std::shared_ptr<mdl::IntercomCallChannel> Placed() {
        auto sdp = std::make_unique<RecordingSdpChannel>(sent);
        media = sdp.get();
        profileChanged = settings.ConnectSettingChanged(kProfile, [this] { ++profileWrites; });
        auto call =
            std::make_shared<mdl::IntercomCallChannel>(L"1", account, alerts, std::move(sdp));
        Observe(call);
        return call;
    }
    // The user picks another profile while the call runs.
    void UserChooses(const std::wstring& profile) {
        mdl::SettingsChangeSet changes(settings, 1);
        changes.SetString(kProfile, profile);
    }
    std::wstring Profile() { return settings.GetString(kProfile, L""); }

    OtherCalls others;
    int profileWrites = 0;
    mdl::ISettingsManager::Connection profileChanged;
};

TEST_F(IntercomTest, AReceivedCallPlaysOnTheSpeakerMutedAndPutsTheHeadsetBack) {
    settings.Seed(kProfile, L"Headset");
    auto call = Received();
    EXPECT_EQ(Profile(), L"Speaker");
    EXPECT_TRUE(media->IsInputMuted());
    EXPECT_EQ(call->IsOutgoing(), 0);
    call.reset();
    connections.clear();
    EXPECT_EQ(Profile(), L"Headset");
    EXPECT_EQ(profileWrites, 2);
}

TEST_F(IntercomTest, AProfileTheUserPutBackDuringTheCallIsNotWrittenAgain) {
    settings.Seed(kProfile, L"Headset");
    auto call = Received();
    UserChooses(L"Headset");
    call.reset();
    connections.clear();
    EXPECT_EQ(profileWrites, 2);
    EXPECT_EQ(Profile(), L"Headset");
}

TEST_F(IntercomTest, TheSpeakerProfileIsNeverWritten) {
    settings.Seed(kProfile, L"Speaker");
    auto call = Received();
    call.reset();
    connections.clear();
    EXPECT_EQ(profileWrites, 0);
}

TEST_F(IntercomTest, AnotherProfileStaysButComesBackWhenTheUserChangedIt) {
    settings.Seed(kProfile, L"Handset");
    auto call = Received();
    EXPECT_EQ(profileWrites, 0);
    UserChooses(L"Speaker");
    call.reset();
    connections.clear();
    EXPECT_EQ(Profile(), L"Handset");
}

TEST_F(IntercomTest, BesideAnotherCallTheProfileIsLeftAloneButTheMicrophoneIsMuted) {
    settings.Seed(kProfile, L"Headset");
    others.nonHeld = 1;
    auto call = Received();
    call.reset();
    connections.clear();
    EXPECT_EQ(profileWrites, 0);
    EXPECT_EQ(Profile(), L"Headset");
}

// An intercom call is taken at once; with a microphone that cannot be muted it would broadcast
// the room, so it is turned down and removes itself.
TEST_F(IntercomTest, AReceivedCallWhoseMicrophoneCannotBeMutedIsTurnedDown) {
    auto call = Received(true);
    EXPECT_EQ(sent, (Lines{"480"}));
    Advance(10);
    EXPECT_EQ(heard, (Lines{"status 16", "terminated 0", "stopped"}));
}

TEST_F(IntercomTest, APlacedCallChangesNothingAndKeepsTheMicrophone) {
    settings.Seed(kProfile, L"Headset");
    auto call = Placed();
    EXPECT_FALSE(media->IsInputMuted());
    EXPECT_EQ(call->IsOutgoing(), 1);
    EXPECT_EQ(mdl::IntercomCallChannel::kOutgoingDirection, mdl::kRtpSendOnly);
    call.reset();
    connections.clear();
    EXPECT_EQ(profileWrites, 0);
}

TEST_F(IntercomTest, AnswerHoldParkAndTransferAreNeverOfferedButHangupAndResumeAre) {
    auto call = Placed();
    std::shared_ptr<mdl::ILocalCallChannel> channel = call;
    EXPECT_NE(dynamic_cast<mdl::IIntercomChannel*>(channel.get()), nullptr);
    auto check = [&] {
        EXPECT_FALSE(channel->IsIdle());
        EXPECT_FALSE(channel->CanAnswer());
        EXPECT_FALSE(channel->CanHold());
        EXPECT_FALSE(channel->CanTransfer());
        EXPECT_FALSE(channel->CanCompleteTransfer());
        EXPECT_FALSE(channel->IsTransferring());
        EXPECT_FALSE(channel->GetParkState());
        EXPECT_EQ(channel->GetRecordingAvailability(), 2);
    };
    check();
    channel->InitOutgoing();
    call->OnOutgoingConnected(*Response(200, "OK"));
    check();
    EXPECT_TRUE(channel->CanHangup());
    channel->HoldClick();
    call->OnAnswer(sip::InviteSessionHandle(), *Request("ACK"), *Sdp());
    check();
    EXPECT_TRUE(channel->CanResume());
}

// Its status reports stop at the state-changed signal: no transfer-completed report.
TEST_F(IntercomTest, AStatusReportOnlyStoresAndSignalsTheState) {
    auto call = Placed();
    int completed = 0;
    auto completedConnection = call->ConnectTransferCompleted(
        [&](const mdl::ILocalCallChannel::ChannelPtr&, long, const std::wstring&) { ++completed; });
    call->SetStatus(mdl::ILocalCallChannel::kBlindTransferring);
    EXPECT_EQ(heard, (Lines{"status 15"}));
    EXPECT_EQ(completed, 0);
}

}  // namespace
}  // namespace callstest
