#pragma once

// One call of the call channel against SIPp peers on loopback TCP: the channel on the real SDP
// channel and voice engine (a silent device), the usage manager and the call state machine on a
// virtual-time GUI loop, transactions and transports on the stack thread. Requests go straight
// to the SIPp addresses (no proxy). What the call reports is recorded as text lines.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/calls/callsdpchannel.h"
#include "engine/calls/localcallchannel.h"
#include "engine/media/imediaaccount.h"
#include "engine/media/replacecallinfo.h"
#include "engine/media/sdpchannel.h"
#include "engine/media/voiceengine.h"
#include "engine/remotesettings/remotesettings.h"
#include "quietcallkit.h"
#include "sip_manager/ua/appdialogsetfactory.h"
#include "sip_manager/ua/invitesessionhandler.h"
#include "sip_manager/ua/isipengine.h"
#include "sip_manager/ua/referuac.h"
#include "sip_manager/ua/referuas.h"
#include "sip_manager/ua/sessionfactory.h"
#include "sip_manager/ua/useragentstack.h"
#include "sipstack/dum/dialogusagemanager.h"
#include "sipstack/dum/masterprofile.h"
#include "sipstack/dum/userprofile.h"
#include "sipstack/transport/security.h"
#include "sipstack/transport/sipstack.h"
#include "support/childprocess.h"
#include "support/fakeuseraccount.h"
#include "support/freeport.h"
#include "support/memorysettingsmanager.h"
#include "support/sippserver.h"
#include "support/tempdir.h"
#include "support/virtualeventloop.h"
#include "voiceengine/manualaudioclock.h"

namespace callstest {

class SippPeerCallTest : public ::testing::Test, public mdl::ISipEngine, public mdl::IMediaAccount {
protected:
    using Lines = std::vector<std::string>;
    using State = mdl::ILocalCallChannel::State;

    void SetUp() override {
        sip::SipStackOptions options;
        options.dns.nameServers = [] { return std::string("127.0.0.1:9"); };
        agent_ = std::make_unique<mdl::UserAgentStack>(std::make_unique<sip::Security>(), options);
        agent_->GetStack().addTransport(sip::TransportType::TCP, 5060, sip::IpVersion::V4);
        sip::DialogUsageManager& dum = agent_->GetDum();
        sip::MasterProfile& master = *dum.getMasterProfile();
        for (sip::MethodTypes method : {sip::REFER, sip::NOTIFY, sip::INFO})
            master.addAllowedMethod(method);
        master.addSupportedMimeType(sip::NOTIFY, sip::Mime("message", "sipfrag"));
        dum.setAppDialogSetFactory(std::make_unique<mdl::AppDialogSetFactory>(*this));
        factory_ = std::make_unique<mdl::SessionFactory>(*this, &dum);
        handler_ = std::make_unique<mdl::InviteSessionHandler>(*factory_, &dum);
        dum.setInviteSessionHandler(handler_.get());
        dum.addClientSubscriptionHandler("refer", &referUac_);
        dum.addServerSubscriptionHandler("refer", &referUas_);
        profile_->setDefaultFrom(sip::NameAddr("sip:alice@lab.test"));
        settings_.Seed(L"/general/test-mode-gips-minimum-cpu", L"1");
        engine_ = std::make_shared<mdl::VoiceEngine>(&settings_, remote_.get(), &device_);
        agent_->Run();
    }

    void TearDown() override {
        call_.reset();
        agent_.reset();
    }

    // SIPp playing `scenario` on a free loopback port; returns that port.
    std::uint16_t StartSipp(const std::string& scenario,
                            const std::vector<std::string>& arguments = {}) {
        const std::uint16_t port = testsupport::FreeLoopbackPort();
        sipps_.push_back(testsupport::StartSippServer(std::string(SIPP_SCENARIO_DIR "/") + scenario,
                                                      dir_.Path(), port, arguments));
        return port;
    }
    // The same with each "@NAME@" of the scenario replaced by its value first: SIPp checks a
    // status line before any -key value could fill it in.
    std::uint16_t StartSippFilled(const std::string& scenario,
                                  const std::map<std::string, std::string>& fill,
                                  const std::vector<std::string>& arguments = {}) {
        std::ifstream in(std::string(SIPP_SCENARIO_DIR "/") + scenario);
        std::stringstream read;
        read << in.rdbuf();
        std::string text = read.str();
        for (const auto& [name, value] : fill) {
            const std::string placeholder = "@" + name + "@";
            for (auto at = text.find(placeholder); at != std::string::npos;
                 at = text.find(placeholder, at + value.size()))
                text.replace(at, placeholder.size(), value);
        }
        const auto filled = dir_.Path() / scenario;
        std::ofstream(filled) << text;
        const std::uint16_t port = testsupport::FreeLoopbackPort();
        sipps_.push_back(testsupport::StartSippServer(filled, dir_.Path(), port, arguments));
        return port;
    }
    std::string Logs() {
        std::string text;
        for (const auto& sipp : sipps_) text += sipp->LogTail() + "\n";
        return text;
    }

    // A call to Bob at the SIPp on `port`, started, its states ("status N"), failures
    // ("failure <text>") and transfer outcomes recorded.
    // With `replace`, the INVITE replaces that dialog and the call keeps its origin.
    void CallBob(std::uint16_t port, const mdl::ReplaceCallInfo* replace = nullptr) {
        const sip::NameAddr bob("<sip:bob@127.0.0.1:" + std::to_string(port) + ";transport=tcp>");
        auto sdp =
            std::make_unique<mdl::SdpChannel>(*this, engine_, bob, replace, mdl::kRtpSendRecv,
                                              mdl::AnswerMode::Normal, mdl::kSrtpNone);
        call_ = std::make_shared<mdl::LocalCallChannel>(
            L"1", account_, std::make_shared<NoAlerts>(),
            std::make_unique<mdl::CallSdpChannel>(std::move(sdp), engine_), false);
        connections_ = {
            call_->ConnectStateChanged([this](const mdl::ILocalCallChannel::ChannelPtr& c) {
                heard_.push_back("status " + std::to_string(c->GetState()));
            }),
            call_->ConnectCallFailure(
                [this](const mdl::ILocalCallChannel::ChannelPtr&, const std::wstring&) {
                    heard_.push_back("call failure");
                }),
            call_->ConnectTransferSucceeded(
                [this](mdl::ICallControl&) { heard_.push_back("transfer succeeded"); }),
            call_->ConnectTransferFailed(
                [this](mdl::ICallControl&) { heard_.push_back("transfer failed"); })};
        call_->InitOutgoing();
    }

    bool Await(const std::string& line) {
        return gui_.RunUntil(
            [&] { return std::find(heard_.begin(), heard_.end(), line) != heard_.end(); }, kWait);
    }
    bool AwaitStatus(State status) { return Await("status " + std::to_string(status)); }
    // True when every SIPp ends with its scenario passed.
    bool AwaitSipps() {
        bool passed = true;
        for (const auto& sipp : sipps_) passed = sipp->Wait(kWait) == 0 && passed;
        return passed;
    }

    std::shared_ptr<sip::UserProfile> FindUserProfile(const sip::SipMessage&) override {
        return profile_;
    }
    std::string GetLocalIp() override { return "127.0.0.1"; }
    std::shared_ptr<mdl::Session> CreateOutgoingSession(const sip::NameAddr& target) override {
        return factory_->CreateOutgoing(target, profile_);
    }

    // Generous: the peers run on a loaded machine.
    static constexpr std::chrono::seconds kWait{20};
    testsupport::TempDir dir_;
    testsupport::VirtualEventLoop gui_;
    testsupport::MemorySettingsManager settings_;
    testsupport::FakeUserAccount account_{nullptr, settings_};
    voe::ManualAudioClock clock_;
    SilentDevice device_{clock_};
    std::unique_ptr<mdl::RemoteSettings> remote_ = std::make_unique<mdl::RemoteSettings>(
        "<user-info><configuration-settings><codecs><codec name=\"PCMU\"/>"
        "</codecs></configuration-settings></user-info>");
    std::shared_ptr<mdl::VoiceEngine> engine_;
    std::shared_ptr<sip::UserProfile> profile_ = std::make_shared<sip::UserProfile>();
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
