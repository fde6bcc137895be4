#include "engine/proxy/localcallchannelproxyfsm.h"

#include <algorithm>
#include <utility>

#include <boost/date_time/posix_time/posix_time.hpp>

#include "engine/proxy/evcallchannelaction.h"
#include "engine/proxy/innormalcall.h"

namespace mdl {

LocalCallChannelProxyFsm::LocalCallChannelProxyFsm(ILocalCallChannelEventEmitter& emitter,
                                                   IUserAccount& account,
                                                   ILocalCallManager* manager,
                                                   ICallChannelFactory& factory,
                                                   std::shared_ptr<ILocalCallChannel> channel)
    : emitter_(emitter),
      account_(account),
      manager_(manager),
      factory_(factory),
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
