#include "engine/proxy/callrecordingmanager.h"

#include <algorithm>
#include <utility>

#include "engine/core/iremotesettings.h"
#include "engine/core/iremotesettingsmanager.h"
#include "engine/core/isecuritymanager.h"
#include "engine/core/iuseraccount.h"
#include "engine/proxy/recordingchannel.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/textconversion.h"
#include "sipstack/message/nameaddr.h"
#include "sipstack/message/parseexception.h"

namespace mdl {

namespace {

orlisk::LogChannel g_recordingManagerChannel(L"recording");

template <class Signal, class Slot>
ICallRecordingManager::Connection Keep(Signal& signal, const Slot& slot) {
    return std::make_shared<boost::signals2::scoped_connection>(signal.connect(slot));
}

}  // namespace

CallRecordingManager::RecordSession::RecordSession(IMediaAccount& media, ICallControl& call,
                                                   const sip::NameAddr& target,
                                                   std::shared_ptr<VoiceEngine> voiceEngine,
                                                   PreferedRTPEncryptionLevel encryption)
    : call_(&call),
      leg_(std::make_shared<RecordingChannel>(media, std::move(voiceEngine), target, encryption)) {
    callTerminated_ = call.ConnectTerminated(
        [this](ICallControl&, sip::TerminatedReason, int) { OnCallTerminated(); });
    legConnected_ = leg_->ConnectOnConnected([this] { started_(call_); });
    legTerminated_ = leg_->ConnectOnTerminated([this] { OnLegTerminated(); });
    leg_->Init();
}

CallRecordingManager::RecordSession::~RecordSession() = default;

boost::signals2::connection CallRecordingManager::RecordSession::ConnectOnStarted(
    const CallSlot& slot) {
    return started_.connect(slot);
}

boost::signals2::connection CallRecordingManager::RecordSession::ConnectOnStopped(
    const CallSlot& slot) {
    return stopped_.connect(slot);
}

void CallRecordingManager::RecordSession::OnCallTerminated() {
    if (leg_) leg_->Hangup();
}

void CallRecordingManager::RecordSession::OnLegTerminated() {
    // The manager drops the session from inside the emission below.
    const std::shared_ptr<RecordSession> self = shared_from_this();
    leg_.reset();
    callTerminated_.reset();
    stopped_(call_);
}

CallRecordingManager::CallRecordingManager(IUserAccount& account,
                                           std::shared_ptr<IMediaAccount> media,
                                           VoiceEngineSource voiceEngine)
    : account_(account), media_(std::move(media)), voiceEngine_(std::move(voiceEngine)) {}

CallRecordingManager::~CallRecordingManager() {
    // Legs end quietly: nobody hears of recordings that stop with the manager.
    for (auto& entry : sessions_) {
        entry->started.disconnect();
        entry->stopped.disconnect();
    }
}

bool CallRecordingManager::IsRecordingCallId(const std::wstring& callId) {
    return std::any_of(sessions_.begin(), sessions_.end(), [&](const auto& entry) {
        return entry->session->Leg() != nullptr && entry->session->Leg()->IsCallId(callId);
    });
}

std::wstring CallRecordingManager::RecordingUri() const {
    IRemoteSettingsManager* manager = account_.GetRemoteSettingsManager();
    const auto settings = manager != nullptr ? manager->GetRemoteSettings() : nullptr;
    return settings ? settings->GetRecordingUri() : std::wstring();
}

bool CallRecordingManager::StartRecording(ICallControl& call, std::wstring* error) {
    const std::wstring uri = RecordingUri();
    if (uri.empty()) {
        if (error != nullptr) *error = L"No recording service is configured";
        return false;
    }
    const auto encryption = static_cast<PreferedRTPEncryptionLevel>(
        account_.GetSecurityManager().GetPreferedRTPEncryptionLevel());
    sip::NameAddr target;
    try {
        target = sip::NameAddr(orlisk::ToNarrowString(uri));
        if (target.uri().host().empty()) throw sip::ParseException("no host", __FILE__, __LINE__);
    } catch (const sip::ParseException&) {
        ORLISK_LOG(g_recordingManagerChannel, orlisk::sev::error)
            << L"CallRecordingManager::StartRecording: the recording address does not parse: "
            << uri;
        if (error != nullptr) *error = L"The recording server address is invalid";
        return false;
    }
    std::shared_ptr<VoiceEngine> voiceEngine = voiceEngine_();
    if (!voiceEngine) {
        ORLISK_LOG(g_recordingManagerChannel, orlisk::sev::error)
            << L"CallRecordingManager::StartRecording: no voice engine";
        if (error != nullptr) *error = L"No sound device is available for the recording";
        return false;
    }
    auto entry = std::make_unique<Entry>();
    entry->session =
        std::make_shared<RecordSession>(*media_, call, target, std::move(voiceEngine), encryption);
    entry->started = entry->session->ConnectOnStarted([this](ICallControl* c) { started_(c); });
    entry->stopped =
        entry->session->ConnectOnStopped([this](ICallControl* c) { OnSessionStopped(c); });
    sessions_.push_back(std::move(entry));
    return true;
}

CallRecordingManager::RecordSession* CallRecordingManager::Find(ICallControl& call) const {
    const auto found = std::find_if(sessions_.begin(), sessions_.end(), [&](const auto& entry) {
        return entry->session->Call() == &call;
    });
    return found != sessions_.end() ? (*found)->session.get() : nullptr;
}

bool CallRecordingManager::StopRecording(ICallControl& call) {
    RecordSession* session = Find(call);
    if (session == nullptr) return false;
    if (RecordingChannel* leg = session->Leg()) leg->Hangup();
    return true;
}

bool CallRecordingManager::IsRecordingAvailable() { return !RecordingUri().empty(); }

bool CallRecordingManager::PauseRecording(ICallControl& call) {
    RecordSession* session = Find(call);
    if (session == nullptr) return false;
    if (RecordingChannel* leg = session->Leg()) leg->PauseMedia();
    return true;
}

bool CallRecordingManager::ResumeRecording(ICallControl& call) {
    RecordSession* session = Find(call);
    if (session == nullptr) return false;
    if (RecordingChannel* leg = session->Leg()) leg->ResumeMedia();
    return true;
}

ICallRecordingManager::Connection CallRecordingManager::ConnectOnRecordingStarted(
    const CallSlot& slot) {
    return Keep(started_, slot);
}

ICallRecordingManager::Connection CallRecordingManager::ConnectOnRecordingStopped(
    const CallSlot& slot) {
    return Keep(stopped_, slot);
}

void CallRecordingManager::OnSessionStopped(ICallControl* call) {
    const auto found = std::find_if(sessions_.begin(), sessions_.end(), [&](const auto& entry) {
        return entry->session->Call() == call && entry->session->Leg() == nullptr;
    });
    if (found == sessions_.end()) return;
    sessions_.erase(found);
    stopped_(call);
}

}  // namespace mdl
