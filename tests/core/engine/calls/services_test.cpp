// The in-call services of a call: recording requests, the conference document's recording
// state, park, requeue, camp-on information, DTMF and the media around a device change; the SIP
// side recorded, virtual time.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "callchannelfixture.h"
#include "engine/core/camponinfo.h"
#include "engine/remotesettings/remotesettings.h"
#include "sip_manager/bodies/adhocconfevent.h"
#include "sip_manager/ua/infotransactionhandle.h"

namespace callstest {
namespace {

class ServicesTest : public CallChannelTest {
protected:
    // A connected call whose recording results are recorded as "recording <start> <ok> <code>".
    std::shared_ptr<mdl::LocalCallChannel> Call() {
        auto call = Connected();
        connections.push_back(call->ConnectRecordingRequestDone(
            [this](const mdl::ILocalCallChannel::ChannelPtr&, bool start, bool ok, int code) {
                heard.push_back("recording " + std::to_string(start) + " " + std::to_string(ok) +
                                " " + std::to_string(code));
            }));
        Forget();
        return call;
    }
    void ProvisionPark(const std::string& uri) {
        account.SetRemoteSettings(std::make_shared<mdl::RemoteSettings>(
            "<user-info><configuration-settings><call-park-uri>" + uri +
            "</call-park-uri></configuration-settings></user-info>"));
    }
};

// No INFO can go out without a session: the request fails at once instead of staying asked.
TEST_F(ServicesTest, ARecordingRequestThatCannotBeSentFailsAtOnce) {
    auto call = Call();
    call->SetRecording(true);
    EXPECT_EQ(call->GetRecordingState(), 0);
    EXPECT_EQ(heard, (Lines{"recording 1 0 0", "status 5"}));
    call->SetRecording(false);
    EXPECT_EQ(heard.size(), 2u);
}

TEST_F(ServicesTest, TheRecordingStateFollowsTheRequestResults) {
    auto call = Call();
    call->OnRecordRequestDone(mdl::InfoTransactionHandle::Succeeded, true, -1);
    EXPECT_EQ(call->GetRecordingState(), 3);
    EXPECT_TRUE(call->IsRecording());
    call->OnRecordRequestDone(mdl::InfoTransactionHandle::Failed, false, 500);
    EXPECT_EQ(call->GetRecordingState(), 3);
    call->OnRecordRequestDone(mdl::InfoTransactionHandle::Succeeded, false, -1);
    EXPECT_EQ(call->GetRecordingState(), 0);
    EXPECT_FALSE(call->HasConferenceEvent());
    EXPECT_EQ(call->GetConferenceEvent()->GetRecordingState(), L"");
}

TEST_F(ServicesTest, DtmfGoesOnlyOnAConnectedCall) {
    auto ringing = Ringing();
    Forget();
    EXPECT_FALSE(ringing->SendDtmf(5));
    auto call = Call();
    EXPECT_TRUE(call->SendDtmf(5));
    EXPECT_EQ(sent, (Lines{"dtmf 5"}));
}

TEST_F(ServicesTest, ParkIsABlindTransferToTheProvisionedParkServer) {
    auto call = Call();
    call->ParkClick();
    EXPECT_TRUE(sent.empty());
    ProvisionPark("sip:park@192.0.2.7");
    call->ParkClick();
    call->OnAnswer(sip::InviteSessionHandle(), *Request("ACK"), *Sdp());
    EXPECT_EQ(sent.back(), "refer sip:park@192.0.2.7");
}

TEST_F(ServicesTest, ARequeueSendsTheCallBackToItsQueueMarkedAsCampOn) {
    auto call = Call();
    call->RequeueClick();
    EXPECT_TRUE(sent.empty());
    EXPECT_FALSE(call->CanRequeue());
    media->hasOrigin = true;
    media->originParameters = {{L"x-attendant-group", L"sales"}};
    EXPECT_TRUE(call->CanRequeue());
    call->RequeueClick();
    call->OnAnswer(sip::InviteSessionHandle(), *Request("ACK"), *Sdp());
    EXPECT_EQ(sent.back(), "refer sip:queue@192.0.2.5;x-camp-on=true;x-attendant-group=sales");
}

TEST_F(ServicesTest, CampOnInformationComesFromTheCallsOrigin) {
    auto call = Call();
    mdl::CampOnInfo info;
    EXPECT_FALSE(call->GetCampOnInfo(info));
    media->hasOrigin = true;
    media->originParameters = {{L"x-camp-on-duration", L"30"}};
    ASSERT_TRUE(call->GetCampOnInfo(info));
    EXPECT_EQ(info.initialReceived, -1);
    EXPECT_EQ(info.target.GetNameAddr().uri().toString(), "sip:queue@192.0.2.5");
    media->originParameters[L"x-initial-received"] = L"12";
    ASSERT_TRUE(call->GetCampOnInfo(info));
    EXPECT_EQ(info.initialReceived, 12);
}

TEST_F(ServicesTest, TheMediaStopAndComeBackAroundADeviceChange) {
    auto call = Call();
    EXPECT_TRUE(call->StopSendAndPlayout());
    EXPECT_TRUE(call->RestoreSendAndPlayout());
    call->PlayAlertSoundInCall(L"alert.wav");
    EXPECT_EQ(sent, (Lines{"stop send and playout", "restore send and playout", "play ringback"}));
}

}  // namespace
}  // namespace callstest
