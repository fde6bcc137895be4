#include "app/answerwithenter.h"

#include "orliskutils/logstatement.h"

namespace {
orlisk::LogChannel channel(L"general");
}

AnswerWithEnter::AnswerWithEnter(mdl::ILocalCallManager& calls, std::function<bool()> enabled)
    : enabled_(std::move(enabled)) {
    created_ = calls.ConnectCallCreated(
        [this](const mdl::ILocalCallChannel::ChannelPtr& call) { OnCallCreated(call); });
    terminated_ = calls.ConnectCallTerminated(
        [this](const mdl::ILocalCallChannel::ChannelPtr& call) { OnCallTerminated(call); });
}

bool AnswerWithEnter::OnKey(int keyCode) {
    if (keyCode != kEnter || !armed_) return false;
    if (!enabled_()) return false;
    const auto call = candidate_.lock();
    if (!call || call->GetState() != mdl::ILocalCallChannel::kRinging) return false;
    armed_ = false;
    ORLISK_LOG(channel, orlisk::sev::info) << L"Answering " << call->GetName() << L" on Enter";
    call->Answer();
    return true;
}

void AnswerWithEnter::OnCallCreated(const mdl::ILocalCallChannel::ChannelPtr& call) {
    watched_[call->GetName()] = call->ConnectStateChanged(
        [this](const mdl::ILocalCallChannel::ChannelPtr& changed) { OnCallStateChanged(changed); });
}

void AnswerWithEnter::OnCallStateChanged(const mdl::ILocalCallChannel::ChannelPtr& call) {
    if (call->GetState() != mdl::ILocalCallChannel::kRinging) return;
    if (watched_.contains(call->GetName())) candidate_ = call;
    armed_ = true;
}

void AnswerWithEnter::OnCallTerminated(const mdl::ILocalCallChannel::ChannelPtr& call) {
    watched_.erase(call->GetName());
    armed_ = true;
}
