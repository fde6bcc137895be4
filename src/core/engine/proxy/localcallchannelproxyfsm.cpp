#include "engine/proxy/localcallchannelproxyfsm.h"

#include <algorithm>
#include <utility>

#include <boost/date_time/posix_time/posix_time.hpp>

#include "engine/calls/icallchannelfactory.h"
#include "engine/core/iremotesettings.h"
#include "engine/core/iremotesettingsmanager.h"
#include "engine/core/iuseraccount.h"
#include "engine/media/gipsexception.h"
#include "engine/proxy/evcallchannelaction.h"
#include "engine/proxy/innormalcall.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/textconversion.h"
#include "sipstack/message/parseexception.h"

namespace mdl {

namespace {

orlisk::LogChannel g_proxyFsmChannel(L"localcallchannelproxy");

}  // namespace

LocalCallChannelProxyFsm::LocalCallChannelProxyFsm(ILocalCallChannelEventEmitter& emitter,
                                                   IUserAccount& account,
                                                   ILocalCallManager* manager,
                                                   ICallChannelFactory& factory, NewCallKit kit,
                                                   std::shared_ptr<ILocalCallChannel> channel)
    : emitter_(emitter),
      account_(account),
      manager_(manager),
      factory_(factory),
      kit_(std::move(kit)),
      channel_(std::move(channel)),
      name_(channel_->GetName()),
      remote_(channel_->GetRemoteNameAddr()),
      contact_(channel_->GetRemoteContact()) {}

LocalCallChannelProxyFsm::~LocalCallChannelProxyFsm() {
    if (state_) state_->Exit();
    state_.reset();
    retired_.clear();
}

void LocalCallChannelProxyFsm::Start() {
    if (!state_) TransitTo(std::make_unique<InNormalCall>(*this));
}

void LocalCallChannelProxyFsm::Process(EvCallChannelAction& action) {
    if (!state_) return;
    ++depth_;
    // The state may be left while it reacts: the pointer stays valid through `retired_`.
    ProxyState* state = state_.get();
    state->React(action);
    if (--depth_ == 0) retired_.clear();
}

void LocalCallChannelProxyFsm::TransitTo(std::unique_ptr<ProxyState> next) {
    ++depth_;
    if (state_) {
        state_->Exit();
        retired_.push_back(std::move(state_));
    }
    state_ = std::move(next);
    state_->Entry();
    if (--depth_ == 0) retired_.clear();
}

std::shared_ptr<ILocalCallChannel> LocalCallChannelProxyFsm::CreateCall(
    const sip::NameAddr& target, const ReplaceCallInfo* replace) {
    OutgoingCallRequest request;
    request.name = name_;
    request.voiceEngine = kit_.voiceEngine;
    request.alertHandler = kit_.alertHandler;
    request.manager = manager_;
    request.target = target;
    request.replace = replace;
    request.encryption = kit_.encryption;
    std::shared_ptr<ILocalCallChannel> call;
    try {
        call = factory_.CreateOutgoing(request);
    } catch (const GipsException& e) {
        ORLISK_LOG(g_proxyFsmChannel, orlisk::sev::error)
            << L"LocalCallChannelProxyFsm::CreateCall: no voice channel. Error=" << e.Code();
    }
    if (call) WatchChannel(call);
    return call;
}

bool LocalCallChannelProxyFsm::GetRecordingFactory(sip::NameAddr& out) const {
    IRemoteSettingsManager* manager = account_.GetRemoteSettingsManager();
    const auto settings = manager != nullptr ? manager->GetRemoteSettings() : nullptr;
    const std::wstring uri = settings ? settings->GetConferenceFactoryUri() : std::wstring();
    if (uri.empty()) return false;
    try {
        // The setting is a URI: its parameters (";transport=tcp") belong to it, not to a header.
        sip::NameAddr address{sip::Uri(orlisk::ToNarrowString(uri))};
        if (address.uri().host().empty()) return false;
        address.uri().param(sip::ExtensionParameter("x-recording"));
        out = address;
        return true;
    } catch (const sip::ParseException&) {
        ORLISK_LOG(g_proxyFsmChannel, orlisk::sev::error)
            << L"LocalCallChannelProxyFsm: the conference factory address does not parse: " << uri;
        return false;
    }
}

void LocalCallChannelProxyFsm::WatchChannel(const std::shared_ptr<ILocalCallChannel>& channel) {
    const ILocalCallChannel* raw = channel.get();
    running_.push_back(
        {channel->ConnectOnStopped([this, raw] { OnChannelStopped(raw); }), channel});
}

void LocalCallChannelProxyFsm::OnChannelStopped(const ILocalCallChannel* channel) {
    const auto it = std::find_if(running_.begin(), running_.end(),
                                 [channel](const auto& r) { return r.channel.get() == channel; });
    if (it == running_.end()) return;
    // The entry holds the connection of the signal being raised: release it afterwards.
    StoppableConnection released = std::move(*it);
    running_.erase(it);
}

void LocalCallChannelProxyFsm::SetCurrentChannel(std::shared_ptr<ILocalCallChannel> channel) {
    channel_ = std::move(channel);
}

boost::posix_time::time_duration LocalCallChannelProxyFsm::GetDuration() const {
    if (!HasConversationStarted()) return boost::posix_time::time_duration(0, 0, 0);
    return boost::posix_time::microsec_clock::local_time() - conversationStart_;
}

void LocalCallChannelProxyFsm::StartConversation() {
    conversationStart_ = boost::posix_time::microsec_clock::local_time();
}

}  // namespace mdl
