#pragma once

// Calls through the whole stack against SIPp on loopback TCP: the call channel on the real SDP
// channel and voice engine (a silent device), the usage manager and the call state machine on a
// virtual-time GUI loop, transactions and transports on the stack thread.

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/calls/localcallchannel.h"
#include "engine/calls/silentalerthandler.h"
#include "engine/media/imediaaccount.h"
#include "engine/remotesettings/remotesettings.h"
#include "sip_manager/ua/isipengine.h"
#include "sip_manager/ua/referuac.h"
#include "sip_manager/ua/referuas.h"
#include "sipstack/dum/userprofile.h"
#include "support/childprocess.h"
#include "support/fakeuseraccount.h"
#include "support/memorysettingsmanager.h"
#include "support/tempdir.h"
#include "support/virtualeventloop.h"
#include "voiceengine/manualaudioclock.h"
#include "voiceengine/nullaudiodevice.h"

namespace mdl {
class InviteSessionHandler;
struct ReplaceCallInfo;
class SessionFactory;
class UserAgentStack;
class VoiceEngine;
}  // namespace mdl

namespace callstest {

using Lines = std::vector<std::string>;

// The alerts a call asks for, as short lines ("ring", "hangup").
class RecordingAlerts final : public mdl::SilentAlertHandler {
public:
    Lines heard;

    std::wstring GetAlertingSoundPath() override { return L"/nonexistent/ringback.wav"; }
    void PlayAutoAnswerSound() override { heard.push_back("auto answer"); }
    void PlayHangupSound() override { heard.push_back("hangup"); }
    void StartAlertRing() override { heard.push_back("ring"); }
    void StartAlertRingInCall() override { heard.push_back("ring in call"); }
    void StopAlerts() override { heard.push_back("stop"); }
    void PlayBusySound() override { heard.push_back("busy"); }
    void PlayConnectErrorSound(bool loop) override {
        heard.push_back(loop ? "error looping" : "error");
    }
};

// The account "sip:alice@lab.test" on a running user agent (TCP, REFER both ways, INFO) with the
// voice engine; calls to SIPp far ends, which the test starts with their scenarios. What the
// observed call reports goes to `heard_` as short lines ("status 5", "stopped", "transfer
// succeeded", "completed 200").
class CallSippFixture : public ::testing::Test, public mdl::ISipEngine, public mdl::IMediaAccount {
protected:
    // `codecs`: the codec names the account is provisioned with, in order.
    explicit CallSippFixture(const std::vector<std::string>& codecs);
    ~CallSippFixture() override;

    void SetUp() override;
    void TearDown() override;

    // SIPp playing `scenario` (a file of tests/sipp) on a free loopback port, once it listens;
    // returns that port. It runs until the test ends.
    std::uint16_t StartSipp(const std::string& scenario,
                            const std::vector<std::string>& arguments = {});
    // The same with each "@NAME@" of the scenario replaced by its value first: SIPp checks a
    // status line before any -key value could fill it in.
    std::uint16_t StartSippFilled(const std::string& scenario,
                                  const std::map<std::string, std::string>& fill,
                                  const std::vector<std::string>& arguments = {});
    // The log tails of every SIPp, for the failure messages.
    std::string Logs() const;
    // True when every SIPp ends with its scenario passed.
    bool AwaitSipps();

    // Bob at the SIPp on `port`, reached straight (no proxy).
    static sip::NameAddr BobAt(std::uint16_t port);
    // A call named `name` to `target`, not started yet. With `replace`, the INVITE replaces that
    // dialog and the call keeps its origin.
    std::shared_ptr<mdl::LocalCallChannel> Place(const sip::NameAddr& target,
                                                 const std::wstring& name,
                                                 const mdl::ReplaceCallInfo* replace = nullptr);
    // A call to `target`, observed and started.
    void Call(const sip::NameAddr& target, const mdl::ReplaceCallInfo* replace = nullptr);
    // Makes `call` the observed call.
    void Observe(std::shared_ptr<mdl::LocalCallChannel> call);

    // Runs the GUI loop until `line` has been heard.
    bool Await(const std::string& line);
    // Runs the GUI loop until the call has reported `status` (a State value).
    bool AwaitStatus(mdl::ILocalCallChannel::State status);

    std::shared_ptr<sip::UserProfile> FindUserProfile(const sip::SipMessage&) override {
        return profile_;
    }
    std::string GetLocalIp() override { return "127.0.0.1"; }
    std::shared_ptr<mdl::Session> CreateOutgoingSession(const sip::NameAddr& target) override;

    // Generous: the peers run on a loaded machine.
    static constexpr std::chrono::seconds kWait{20};

    testsupport::TempDir dir_;
    testsupport::VirtualEventLoop gui_;
    testsupport::MemorySettingsManager settings_;
    testsupport::FakeUserAccount account_{nullptr, settings_};
    voe::ManualAudioClock clock_;
    voe::NullAudioDevice device_{clock_, 8000};
    std::unique_ptr<mdl::RemoteSettings> remote_;
    std::shared_ptr<mdl::VoiceEngine> engine_;
    std::shared_ptr<sip::UserProfile> profile_ = std::make_shared<sip::UserProfile>();
    std::shared_ptr<RecordingAlerts> alerts_ = std::make_shared<RecordingAlerts>();
    mdl::ReferUac referUac_;
    mdl::ReferUas referUas_{600};
    std::unique_ptr<mdl::UserAgentStack> agent_;
    std::unique_ptr<mdl::SessionFactory> factory_;
    std::unique_ptr<mdl::InviteSessionHandler> handler_;
    std::vector<std::unique_ptr<testsupport::ChildProcess>> sipps_;
    std::shared_ptr<mdl::LocalCallChannel> call_;
    std::vector<mdl::ICallControl::Connection> connections_;
    Lines heard_;
};

}  // namespace callstest
