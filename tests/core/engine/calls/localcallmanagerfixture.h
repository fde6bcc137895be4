#pragma once

// The local call manager under virtual time: its calls are test channels made by a recording
// factory, its incoming INVITEs come as raw SIP through the usage manager and the real session
// factory, and its voice engine runs on a silent test device.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "engine/calls/icallchannelfactory.h"
#include "engine/calls/localcallmanager.h"
#include "engine/calls/silentalerthandler.h"
#include "engine/media/gipsexception.h"
#include "engine/media/voiceengine.h"
#include "engine/remotesettings/remotesettings.h"
#include "invitesessionfixture.h"
#include "quietcallkit.h"
#include "sip_manager/ua/appdialogsetfactory.h"
#include "sip_manager/ua/invitesessionhandler.h"
#include "sip_manager/ua/isipengine.h"
#include "sip_manager/ua/sessionfactory.h"
#include "support/fakecallchannel.h"
#include "support/fakeuseraccount.h"
#include "support/memorysettingsmanager.h"
#include "voiceengine/clockedaudiodevice.h"
#include "voiceengine/manualaudioclock.h"

namespace callmanagertest {

using callstest::SilentDevice;

using Lines = std::vector<std::string>;
using Call = testsupport::FakeCallChannel;

// Records the window requests of the manager.
class WindowRecorder final : public mdl::SilentAlertHandler {
public:
    Lines heard;
    void ShowMainWindow(bool) override { heard.push_back("show"); }
    void RequestAttention() override { heard.push_back("attention"); }
};

// Builds test calls and keeps every request; throws the voice engine's exception when told.
class RecordingFactory final : public mdl::ICallChannelFactory {
public:
    std::shared_ptr<mdl::ILocalCallChannel> CreateOutgoing(
        const mdl::OutgoingCallRequest& request) override {
        if (failWithGips) throw mdl::GipsException("Can't CreateChannel", 8002);
        outgoing.push_back(request);
        return Make(request.name);
    }
    std::shared_ptr<mdl::ILocalCallChannel> CreateIncoming(
        const mdl::IncomingCallRequest& request) override {
        if (failWithGips) throw mdl::GipsException("Can't CreateChannel", 8002);
        incoming.push_back(request);
        return Make(request.name);
    }
    std::shared_ptr<Call> Make(const std::wstring& name) {
        auto call = std::make_shared<Call>(name);
        if (configure) configure(*call);
        made.push_back(call);
        return call;
    }

    bool failWithGips = false;
    std::function<void(Call&)> configure;
    std::vector<mdl::OutgoingCallRequest> outgoing;
    std::vector<mdl::IncomingCallRequest> incoming;
    std::vector<std::shared_ptr<Call>> made;
};

inline std::string Configuration(bool headerAnswerMode) {
    return std::string(
               "<user-info><configuration-settings><codecs><codec name=\"PCMU\"/>"
               "</codecs>") +
           (headerAnswerMode ? "<header-answer-mode enabled=\"true\"/>" : "") +
           "</configuration-settings><security-settings><srtp-support>off</srtp-support>"
           "</security-settings></user-info>";
}

class LocalCallManagerTest : public sipstacktest::InviteSessionFixture, public mdl::ISipEngine {
protected:
    LocalCallManagerTest() {
        settings.Seed(L"/general/test-mode-gips-minimum-cpu", L"1");
        // Screen-sharing INVITEs require it (RFC 3261 8.2.2.3).
        profile->addSupportedOptionTag(sip::MakeToken("x-orlisk-screensharing"));
        SetConfiguration(false);
        dum.setAppDialogSetFactory(std::make_unique<mdl::AppDialogSetFactory>(*this));
        dum.setInviteSessionHandler(&callHandler);
        manager = std::make_unique<mdl::LocalCallManager>(
            account, alerts, &sessionFactory, nullptr, factory, [this] {
                ++enginesMade;
                if (!soundUsable) throw mdl::GipsException("Can't Init", 10036);
                return std::make_shared<mdl::VoiceEngine>(&settings, remote.get(), &device);
            });
        created = manager->ConnectCallCreated([this](const mdl::ILocalCallManager::ChannelPtr& c) {
            heard.push_back("created " + Name(c));
        });
        terminated =
            manager->ConnectCallTerminated([this](const mdl::ILocalCallManager::ChannelPtr& c) {
                heard.push_back("terminated " + Name(c));
            });
        holdResult = manager->ConnectHoldResult(
            [this](bool ok) { heard.push_back(ok ? "held" : "not held"); });
        unholdResult = manager->ConnectUnholdResult(
            [this](bool ok) { heard.push_back(ok ? "resumed" : "not resumed"); });
    }
    ~LocalCallManagerTest() override {
        holdResult.disconnect();
        unholdResult.disconnect();
        manager.reset();
    }

    std::shared_ptr<sip::UserProfile> FindUserProfile(const sip::SipMessage&) override {
        return profile;
    }

    void SetConfiguration(bool headerAnswerMode) {
        remote = std::make_shared<mdl::RemoteSettings>(Configuration(headerAnswerMode));
        account.SetRemoteSettings(remote);
    }
    static std::string Name(const mdl::ILocalCallManager::ChannelPtr& call) {
        if (!call) return "none";
        const std::wstring name = call->GetName();
        return std::string(name.begin(), name.end());
    }
    // The test call behind a listed channel.
    static Call& Of(const mdl::ILocalCallManager::ChannelPtr& call) {
        return dynamic_cast<Call&>(*call);
    }
    // A started manager with one outgoing call that the far end has answered.
    std::shared_ptr<Call> ConnectedCall() {
        factory->configure = [](Call& c) {
            c.holdState = mdl::ICallControl::Pending;
            c.unholdAnswer = mdl::ICallControl::Pending;
        };
        auto call = manager->CreateOutgoing(sip::NameAddr("<sip:bob@example.com>"), false);
        factory->configure = nullptr;
        EXPECT_TRUE(call);
        auto& test = Of(call);
        test.SetState(mdl::ILocalCallChannel::kConnected);
        test.asked.clear();
        return std::static_pointer_cast<Call>(call);
    }

    testsupport::MemorySettingsManager settings;
    voe::ManualAudioClock clock;
    SilentDevice device{clock};
    std::shared_ptr<mdl::RemoteSettings> remote;
    testsupport::FakeUserAccount account{nullptr, settings};
    mdl::SessionFactory sessionFactory{*this, &dum};
    mdl::InviteSessionHandler callHandler{sessionFactory, &dum};
    std::shared_ptr<WindowRecorder> alerts = std::make_shared<WindowRecorder>();
    std::shared_ptr<RecordingFactory> factory = std::make_shared<RecordingFactory>();
    bool soundUsable = true;
    int enginesMade = 0;
    std::unique_ptr<mdl::LocalCallManager> manager;
    Lines heard;
    mdl::ILocalCallManager::Connection created, terminated;
    boost::signals2::connection holdResult, unholdResult;
};

}  // namespace callmanagertest
