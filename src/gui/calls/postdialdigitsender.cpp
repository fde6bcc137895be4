#include "calls/postdialdigitsender.h"

#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "platform/asyncexec.h"

namespace gui {

namespace {

orlisk::LogChannel g_channel(L"PostDialDigitSender");

// The DTMF event of a character (RFC 4733 section 3.2); -1 for one that is no tone.
int ToneOf(wchar_t c) {
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c == L'*') return 10;
    if (c == L'#') return 11;
    return -1;
}

bool IsPause(wchar_t c) { return c == L',' || c == L'p'; }

bool HasEnded(mdl::ILocalCallChannel::State state) {
    switch (state) {
        case mdl::ILocalCallChannel::kFailed:
        case mdl::ILocalCallChannel::kDisconnecting:
        case mdl::ILocalCallChannel::kDisconnected:
        case mdl::ILocalCallChannel::kTerminated: return true;
        default: return false;
    }
}

}  // namespace

PostDialDigitSender::DialString PostDialDigitSender::Split(const std::wstring& dialled) {
    const auto at = dialled.find_first_of(L"p,");
    if (at == std::wstring::npos) return {dialled, {}};
    return {dialled.substr(0, at), dialled.substr(at)};
}

PostDialDigitSender::PostDialDigitSender() = default;

PostDialDigitSender::~PostDialDigitSender() = default;

void PostDialDigitSender::AddDigits(const std::shared_ptr<mdl::ILocalCallChannel>& call,
                                    const std::wstring& digits) {
    if (!call) return;
    const std::wstring callId = call->GetCallId();
    Chain& chain = chains_[callId];
    chain.call = call;
    chain.rest = digits;
    chain.started = false;
    chain.refusals = 0;
    chain.timer.reset();
    chain.stateChanged = call->ConnectStateChanged(
        [this, callId](const mdl::ILocalCallChannel::ChannelPtr&) { OnCallStateChanged(callId); });
    OnCallStateChanged(callId);
}

void PostDialDigitSender::OnCallStateChanged(const std::wstring& callId) {
    const auto found = chains_.find(callId);
    if (found == chains_.end()) return;
    Chain& chain = found->second;
    const auto call = chain.call.lock();
    if (!call || HasEnded(call->GetState())) {
        ORLISK_LOG(g_channel, orlisk::sev::info) << L"PostDialDigitSender::OnCallStateChanged: "
                                                 << callId << L" ended; dropping " << chain.rest;
        // The chain may be inside the signal that called here: it goes from the loop.
        chain.stateChanged.reset();
        chain.timer =
            std::make_unique<mdl::AsyncExec>([this, callId] { chains_.erase(callId); }, 0, true);
        return;
    }
    if (chain.started || call->GetState() != mdl::ILocalCallChannel::kConnected) return;
    chain.started = true;
    ORLISK_LOG(g_channel, orlisk::sev::info)
        << L"PostDialDigitSender::OnCallStateChanged: sending " << chain.rest << L" on " << callId;
    // Not from inside the call's own state signal: the first step runs from the loop.
    Schedule(callId, chain, 0);
}

bool PostDialDigitSender::HasDigitsFor(const std::wstring& callId) const {
    return chains_.contains(callId);
}

void PostDialDigitSender::Schedule(const std::wstring& callId, Chain& chain, int delayMs) {
    chain.timer = std::make_unique<mdl::AsyncExec>([this, callId] { Step(callId); }, delayMs, true);
}

void PostDialDigitSender::Step(const std::wstring& callId) {
    const auto found = chains_.find(callId);
    if (found == chains_.end()) return;
    Chain& chain = found->second;
    const auto call = chain.call.lock();
    if (!call || HasEnded(call->GetState())) {
        ORLISK_LOG(g_channel, orlisk::sev::info)
            << L"PostDialDigitSender::Step: the call ended; dropping " << chain.rest;
        chains_.erase(found);
        return;
    }
    while (!chain.rest.empty()) {
        const wchar_t next = chain.rest.front();
        if (IsPause(next)) {
            chain.rest.erase(0, 1);
            Schedule(callId, chain, kPauseMs);
            return;
        }
        const int tone = ToneOf(next);
        if (tone < 0) {
            chain.rest.erase(0, 1);
            continue;
        }
        if (!call->SendDtmf(tone) && ++chain.refusals < kRetryLimit) {
            Schedule(callId, chain, kRetryMs);
            return;
        }
        if (chain.refusals >= kRetryLimit) {
            ORLISK_LOG(g_channel, orlisk::sev::warning)
                << L"PostDialDigitSender::Step: the call kept refusing tone " << tone;
        }
        chain.rest.erase(0, 1);
        chain.refusals = 0;
        if (chain.rest.find_first_not_of(L",p") == std::wstring::npos) break;
        Schedule(callId, chain, kToneSpacingMs);
        return;
    }
    chains_.erase(found);
}

}  // namespace gui
