#include "callsippfixture.h"

#include <algorithm>
#include <utility>

#include "core/sip_manager/ua/loopbackagent.h"
#include "engine/calls/callsdpchannel.h"
#include "engine/media/replacecallinfo.h"
#include "engine/media/sdpchannel.h"
#include "engine/media/voiceengine.h"
#include "sip_manager/ua/answermode.h"
#include "sip_manager/ua/appdialogsetfactory.h"
#include "sip_manager/ua/invitesessionhandler.h"
#include "sip_manager/ua/session.h"
#include "sip_manager/ua/sessionfactory.h"
#include "sip_manager/ua/useragentstack.h"
#include "sipstack/dum/dialogusagemanager.h"
#include "sipstack/dum/masterprofile.h"
#include "sipstack/transport/security.h"
#include "sipstack/transport/sipstack.h"
#include "support/freeport.h"
#include "support/sippserver.h"

namespace callstest {

namespace {

std::string Provisioning(const std::vector<std::string>& codecs) {
    std::string xml = "<user-info><configuration-settings><codecs>";
    for (const std::string& codec : codecs) xml += "<codec name=\"" + codec + "\"/>";
    return xml + "</codecs></configuration-settings></user-info>";
}

}  // namespace

CallSippFixture::CallSippFixture(const std::vector<std::string>& codecs)
    : remote_(std::make_unique<mdl::RemoteSettings>(Provisioning(codecs))) {}

CallSippFixture::~CallSippFixture() = default;

void CallSippFixture::SetUp() {
    agent_ = uatest::MakeLoopbackAgent();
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

void CallSippFixture::TearDown() {
    call_.reset();
    agent_.reset();
}

std::uint16_t CallSippFixture::StartSipp(const std::string& scenario,
                                         const std::vector<std::string>& arguments) {
    const std::uint16_t port = testsupport::FreeLoopbackPort();
    sipps_.push_back(testsupport::StartSippServer(std::string(SIPP_SCENARIO_DIR "/") + scenario,
                                                  dir_.Path(), port,
                                                  testsupport::UntilTheTestEnds(arguments)));
    return port;
}

std::uint16_t CallSippFixture::StartSippFilled(const std::string& scenario,
                                               const std::map<std::string, std::string>& fill,
                                               const std::vector<std::string>& arguments) {
    const auto filled = dir_.Path() / scenario;
    testsupport::WriteFilledScenario(std::string(SIPP_SCENARIO_DIR "/") + scenario, fill, filled);
    const std::uint16_t port = testsupport::FreeLoopbackPort();
    sipps_.push_back(testsupport::StartSippServer(filled, dir_.Path(), port,
                                                  testsupport::UntilTheTestEnds(arguments)));
    return port;
}

std::string CallSippFixture::Logs() const {
    std::string text;
    for (const auto& sipp : sipps_) text += sipp->LogTail() + "\n";
    return text;
}

bool CallSippFixture::AwaitSipps() {
    bool passed = true;
    for (const auto& sipp : sipps_) passed = sipp->Wait(kWait) == 0 && passed;
    return passed;
}

sip::NameAddr CallSippFixture::BobAt(std::uint16_t port) {
    return sip::NameAddr("<sip:bob@127.0.0.1:" + std::to_string(port) + ";transport=tcp>");
}

std::shared_ptr<mdl::LocalCallChannel> CallSippFixture::Place(const sip::NameAddr& target,
                                                              const std::wstring& name,
                                                              const mdl::ReplaceCallInfo* replace) {
    auto sdp = std::make_unique<mdl::SdpChannel>(*this, engine_, target, replace, mdl::kRtpSendRecv,
                                                 mdl::AnswerMode::Normal, mdl::kSrtpNone);
    return std::make_shared<mdl::LocalCallChannel>(
        name, account_, alerts_, std::make_unique<mdl::CallSdpChannel>(std::move(sdp), engine_),
        false);
}

void CallSippFixture::Call(const sip::NameAddr& target, const mdl::ReplaceCallInfo* replace) {
    Observe(Place(target, L"1", replace));
    call_->InitOutgoing();
}

void CallSippFixture::Observe(std::shared_ptr<mdl::LocalCallChannel> call) {
    call_ = std::move(call);
    connections_ = {
        call_->ConnectStateChanged([this](const mdl::ILocalCallChannel::ChannelPtr& c) {
            heard_.push_back("status " + std::to_string(c->GetState()));
        }),
        call_->ConnectOnStopped([this] { heard_.push_back("stopped"); }),
        call_->ConnectTransferSucceeded(
            [this](mdl::ICallControl&) { heard_.push_back("transfer succeeded"); }),
        call_->ConnectTransferFailed(
            [this](mdl::ICallControl&) { heard_.push_back("transfer failed"); }),
        call_->ConnectTransferCompleted(
            [this](const mdl::ILocalCallChannel::ChannelPtr&, long code, const std::wstring&) {
                heard_.push_back("completed " + std::to_string(code));
            })};
}

bool CallSippFixture::Await(const std::string& line) {
    return gui_.RunUntil(
        [&] { return std::find(heard_.begin(), heard_.end(), line) != heard_.end(); }, kWait);
}

bool CallSippFixture::AwaitStatus(mdl::ILocalCallChannel::State status) {
    return Await("status " + std::to_string(status));
}

std::shared_ptr<mdl::Session> CallSippFixture::CreateOutgoingSession(const sip::NameAddr& target) {
    return factory_->CreateOutgoing(target, profile_);
}

}  // namespace callstest
