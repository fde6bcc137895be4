/*
 * Runs a real engine against the lab servers and records what it reports. The constructor seeds
 * in-memory settings, starts the engine on them, creates the account and subscribes to its events
 * and to the call manager's new calls. Each new call carried by a local channel gets a record of
 * its states, and the call manager obtains its voice engine through a callback into the phone. The
 * phone keeps only a weak reference to that engine, which tells it when the audio devices may be
 * freed. Waiting runs the event loop on the caller's thread, through Await or Talk.
 */
#include "headlessphone.h"

#include <algorithm>
#include <stdexcept>

#include "engine/account/useraccount.h"
#include "engine/calls/localcallchannel.h"
#include "engine/core/ilocalcallmanager.h"
#include "engine/core/iremotesettings.h"
#include "engine/core/useraccountevent.h"
#include "engine/core/useraccounteventinfo.h"
#include "engine/engine.h"
#include "engine/http/certstore.h"
#include "engine/http/httpmanager.h"
#include "engine/media/voiceengine.h"
#include "engine/proxy/localcallchannelproxy.h"
#include "orliskutils/textconversion.h"
#include "platform/linux/glibeventloop.h"
#include "platform/linux/linuxsecurity.h"
#include "sipstack/dum/userprofile.h"
#include "sipstack/message/nameaddr.h"
#include "support/kamailioserver.h"
#include "support/labserverprocess.h"
#include "support/loopbacknetwork.h"
#include "support/memorysettingsmanager.h"
#include "support/nophonelabels.h"
#include "support/scriptedpowermonitor.h"
#include "toneanalysis.h"
#include "voiceengine/fileaudiodevice.h"
#include "voiceengine/realtimeaudioclock.h"

namespace e2e {

using namespace std::chrono_literals;

namespace {

// The channel that carries a call: the account hands each call out behind a proxy.
std::shared_ptr<mdl::LocalCallChannel> Carrier(
    const std::shared_ptr<mdl::ILocalCallChannel>& call) {
    if (const auto proxy = std::dynamic_pointer_cast<mdl::LocalCallChannelProxy>(call))
        return std::dynamic_pointer_cast<mdl::LocalCallChannel>(proxy->GetCurrentChannel());
    // A null call also ends here and gives null, as does a channel of another type.
    return std::dynamic_pointer_cast<mdl::LocalCallChannel>(call);
}

}  // namespace

// Records sit behind unique_ptr in `calls_`, so the address of `states`, which the handler
// connected in Follow writes to, stays valid when the vector grows or erases other records.
struct HeadlessPhone::CallRecord {
    std::shared_ptr<mdl::LocalCallChannel> call;
    std::vector<int> states;
    mdl::ILocalCallChannel::Connection onState;
};

HeadlessPhone::HeadlessPhone(orlisk::GlibEventLoop& loop, testsupport::LabServerProcess& lab,
                             testsupport::KamailioServer& registrar, Options options)
    : HeadlessPhone(loop,
                    Lab{.serverUrl = lab.BaseUrlW(),
                        .serverCa = lab.CaFile(),
                        .registrarTlsPort = registrar.TlsPort(),
                        .registrarCa = registrar.CaFile()},
                    std::move(options)) {}

HeadlessPhone::HeadlessPhone(orlisk::GlibEventLoop& loop, const Lab& lab, Options options)
    : loop_(loop),
      options_(std::move(options)),
      recording_(dir_.Path() / "heard.wav"),
      settings_(std::make_shared<testsupport::MemorySettingsManager>()),
      network_(std::make_shared<testsupport::LoopbackNetwork>()) {
    settings_->Seed(L"/server/address", lab.serverUrl);
    settings_->Seed(L"/server/user-name", orlisk::Utf8ToWideString(options_.user));
    settings_->Seed(L"/server/user-pwd", orlisk::Utf8ToWideString(options_.password));
    settings_->Seed(
        L"general/test-mode-proxy",
        !options_.sipProxy.empty()
            ? options_.sipProxy
            : L"sip:127.0.0.1:" + std::to_wstring(lab.registrarTlsPort) + L";transport=tls");
    if (!options_.audioProcessing) settings_->Seed(L"/general/test-mode-gips-minimum-cpu", L"1");
    if (!options_.localApiEvents.empty())
        settings_->Seed(L"/general/local-api-events", options_.localApiEvents);
    // Written at the rate the file device is later given for playout, and before a call can ask
    // for a voice engine, whose device reads this file.
    voetest::WriteToneWav(dir_.Path() / "tone.wav", options_.deviceRateHz, options_.toneHz, 10000,
                          60);

    // The key stays in the phone's own temporary directory and no desktop keyring is involved, so
    // each phone starts with its own protection key.
    mdl::LinuxSecurity::Options protection;
    protection.keyFile = dir_.Path() / "data-protection.key";
    protection.useSecretService = false;
    auto security = std::make_shared<mdl::LinuxSecurity>(protection);
    // The HTTP manager gets this store as a raw pointer. `labTrust_` is declared ahead of
    // `engine_`, so it is destroyed after the phone's reference to the engine is dropped; keep
    // that order.
    labTrust_ = std::make_unique<mdl::CertStore>((dir_.Path() / "httpcerts").wstring(), true,
                                                 lab.serverCa.wstring());

    engine_ = std::make_shared<mdl::Engine>(settings_);
    engine_->SetCertificatePath((dir_.Path() / "sipcerts").wstring());
    engine_->SetUserAgentString("dialcraft-e2e/1.0");
    mdl::EngineOptions engineOptions;
    engineOptions.httpManager =
        std::make_shared<mdl::HttpManager>(labTrust_.get(), "dialcraft-e2e/1.0");
    engineOptions.extraCaFile = lab.registrarCa.wstring();
    engineOptions.networkMonitor = network_;
    engineOptions.powerMonitor = std::make_shared<testsupport::ScriptedPowerMonitor>();
    engineOptions.sipStack.dns.nameServers = [] { return std::string("127.0.0.1:9"); };
    // No window to raise, and no sound beside the calls' own audio unless the test rings.
    engineOptions.localCalls =
        mdl::LocalCallOptions{.alertHandler = options_.alertHandler,
                              .soundSettings = options_.soundSettings,
                              .makeVoiceEngine = [this] { return MakeVoiceEngine(); }};
    engineOptions.webServer->port = options_.localApiPort;
    engineOptions.webServer->address = L"127.0.0.1";
    engineOptions.webServer->keyFolder = options_.localApiKeyFolder;
    engine_->StartWithOptions(engineOptions);

    account_ = engine_->CreateUserAccount(std::make_shared<testsupport::NoPhoneLabels>(),
                                          mdl::RemoteSettingsManager::Options{security, {}});
    // The scoped connection disconnects once its last owner lets go, so it has to be kept for as
    // long as events are wanted.
    connections_.push_back(
        account_->ConnectOnEvent([this](std::shared_ptr<mdl::UserAccountEvent> event) {
            accountEvents_.push_back(event->type);
            if (event->type == mdl::UserAccountEvent::kRegistrationFailed && event->details) {
                const mdl::UserAccountEventInfo& failure = *event->details;
                // Code 403 with phrase "Forbidden", agent "lab" and text "denied" becomes "403
                // Forbidden (lab: denied)". SignIn reports these strings.
                registrationFailures_.push_back(std::to_string(failure.sipResponseCode) + " " +
                                                orlisk::ToNarrowString(failure.reasonPhrase) +
                                                " (" + orlisk::ToNarrowString(failure.reasonAgent) +
                                                ": " + orlisk::ToNarrowString(failure.reasonText) +
                                                ")");
            }
            if (!options_.gruu && event->type == mdl::UserAccountEvent::kConfigurationReceived)
                account_->GetUserProfile()->setGruuEnabled(false);
        }));
    callManager_ = account_->GetLocalCallManager();
    // Throwing from this constructor means the destructor never runs, which matters because
    // EndAudio, called there, dereferences the manager.
    if (callManager_ == nullptr) throw std::logic_error("the account has no local call manager");
    // Every call from its creation on, before an outgoing call's INVITE is sent.
    callCreated_ =
        callManager_->ConnectCallCreated([this](const mdl::ILocalCallManager::ChannelPtr& created) {
            auto call = Carrier(created);
            if (!call) return;
            Follow(call);
            // A newer incoming call replaces the older one here; the older one keeps its record in
            // `calls_`.
            if (call->IsIncoming()) incoming_ = call;
        });
}

HeadlessPhone::~HeadlessPhone() {
    // A call still up is hung up first: a call channel is never dropped without a hang-up.
    for (const auto& record : calls_) {
        if (!record->call->IsTerminated()) record->call->HangupClick();
    }
    // The result is ignored because EndAudio decides what may be freed. With no calls the
    // condition is true from the start.
    Await(
        [&] {
            return std::all_of(calls_.begin(), calls_.end(),
                               [](const auto& r) { return r->call->IsTerminated(); });
        },
        5s);
    if (!EndAudio()) {
        // A call that would not end still runs the voice engine on these devices: they are left
        // alive rather than freed under its threads.
        static_cast<void>(device_.release());
        // The device was built on a reference to this clock, so the clock must stay alive with it.
        // With sound settings both pointers are null and nothing is left behind.
        static_cast<void>(clock_.release());
    }
}

bool HeadlessPhone::SignIn(std::string& why) {
    account_->SignIn();
    const bool registered = Await([&] { return account_->IsSignedIn(); }, 30s);
    if (registered) return true;
    why = account_->GetStateName();
    // The list is never cleared, so failures from earlier sign-in attempts on this phone are
    // included too.
    for (const std::string& failure : registrationFailures_)
        why += "\nregistration failed: " + failure;
    return false;
}

bool HeadlessPhone::SignOut() {
    account_->SignOut(mdl::SignOutReason::kUserRequest);
    // The state is matched by its name, so renaming it would turn each sign-out into a 20 s wait
    // that ends in false.
    return Await([&] { return account_->GetStateName() == "NotSignedIn"; }, 20s);
}

void HeadlessPhone::SetNetworkConnected(bool connected) {
    network_->Report(connected ? mdl::network::Connected : mdl::network::ServerNameUnresolved);
}

std::shared_ptr<mdl::LocalCallChannel> HeadlessPhone::Call(const sip::NameAddr& target,
                                                           bool holdOthers) {
    // The creation handler has already followed the call by the time it is returned, so its states
    // are recorded without further setup. A refused call comes through Carrier as null.
    return Carrier(callManager_->CreateOutgoing(target, holdOthers));
}

std::vector<int> HeadlessPhone::StatesOf(const mdl::ILocalCallChannel& call) const {
    for (const auto& record : calls_) {
        // Matched by address: pass the channel that Call or Incoming returned, not the account's
        // proxy. A call already forgotten gives an empty list.
        if (record->call.get() == &call) return record->states;
    }
    return {};
}

bool HeadlessPhone::EndAudio() {
    // An ended call leaves the manager's list after a short delay, and the voice engine with it.
    Await([&] { return callManager_->GetCallsCount() == 0; }, 10s);
    // The phone's own references must go before the check below, since a call can keep the voice
    // engine alive. This happens even when the result is false, so read StatesOf beforehand. A
    // call or voice engine pointer still held by the test can make the check fail.
    calls_.clear();
    incoming_.reset();
    // The devices must outlive the engine's threads.
    if (!voiceEngine_.expired()) return false;
    device_.reset();
    clock_.reset();
    return true;
}

void HeadlessPhone::ForgetEndedCalls() {
    std::erase_if(calls_, [](const auto& record) { return record->call->IsTerminated(); });
    // `incoming_` is a second owner of the same call, so erasing the record alone would not let it
    // go.
    if (incoming_ && incoming_->IsTerminated()) incoming_.reset();
}

bool HeadlessPhone::Await(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    return loop_.RunUntil(done, timeout);
}

void HeadlessPhone::Talk(std::chrono::milliseconds duration) { loop_.RunFor(duration); }

std::shared_ptr<mdl::VoiceEngine> HeadlessPhone::MakeVoiceEngine() {
    // Fetched anew for each voice engine and kept in a member, because the engine is given only a
    // raw pointer to it.
    provisioned_ = account_->GetRemoteSettingsManager()->GetRemoteSettings();
    if (options_.soundSettings != nullptr) {
        // The sound server's devices, which the call manager selects from the sound settings.
        auto engine = std::make_shared<mdl::VoiceEngine>(settings_.get(), provisioned_.get());
        // Only a weak reference, so the engine's lifetime stays with its users and EndAudio can
        // see when it has ended.
        voiceEngine_ = engine;
        return engine;
    }
    // The manager asks only when no voice engine lives, so the old devices are free; the device
    // goes before the clock it runs on.
    device_.reset();
    clock_ = std::make_unique<voe::RealTimeAudioClock>();
    // The playout rate equals the tone file's rate. An empty output path stands for no recording.
    device_ = std::make_unique<voe::FileAudioDevice>(
        *clock_, voe::FileAudioDevice::Options{
                     .input = dir_.Path() / "tone.wav",
                     .output = options_.recordPlayout ? recording_ : std::filesystem::path{},
                     .playoutRateHz = options_.deviceRateHz});
    auto engine =
        std::make_shared<mdl::VoiceEngine>(settings_.get(), provisioned_.get(), device_.get());
    voiceEngine_ = engine;
    return engine;
}

void HeadlessPhone::Follow(const std::shared_ptr<mdl::LocalCallChannel>& call) {
    auto record = std::make_unique<CallRecord>();
    record->call = call;
    // The handler captures this pointer rather than the call, so the call's own signal does not
    // keep the call alive.
    std::vector<int>* states = &record->states;
    record->onState =
        call->ConnectStateChanged([states](const mdl::ILocalCallChannel::ChannelPtr& c) {
            // Every report is appended, repeats included. The state the call already had when it
            // was followed is not in the list.
            states->push_back(c->GetState());
        });
    calls_.push_back(std::move(record));
}

}  // namespace e2e
