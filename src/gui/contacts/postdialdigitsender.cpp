/*
 * Turns the digits remembered for a call into timed DTMF events. A digit string moves from
 * pending_ to running_, both keyed by call id, when a state signal finds the call connected; from
 * then on each timer step consumes characters from the front of the chain and schedules the next
 * step. The chain is erased when its text is used up, when a step finds the call gone or ended, or
 * when the call manager reports the call terminated.
 */
#include "contacts/postdialdigitsender.h"

#include "engine/core/ilocalcallchannel.h"
#include "engine/core/iuseraccount.h"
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

// The same two characters stand in the search at the end of Step; a new pause character has to be
// added in both places.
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

PostDialDigitSender::PostDialDigitSender(std::shared_ptr<mdl::IUserAccount> account)
    : account_(std::move(account)) {
    mdl::ILocalCallManager* calls = account_ ? account_->GetLocalCallManager() : nullptr;
    // Without a call manager no signal is connected, so nothing here starts digits that are added
    // later.
    if (calls == nullptr) {
        ORLISK_LOG(g_channel, orlisk::sev::warning)
            << L"PostDialDigitSender::PostDialDigitSender: the account has no local calls";
        return;
    }
    removal_ = calls->ConnectCallTerminated(
        [this](const mdl::ILocalCallManager::ChannelPtr& call) { OnCallRemoved(call); });
    state_ = calls->ConnectCallStateChanged(
        [this](const mdl::ILocalCallManager::ChannelPtr& call) { OnCallStateChanged(call); });
}

PostDialDigitSender::~PostDialDigitSender() = default;

void PostDialDigitSender::AddDigits(const std::shared_ptr<mdl::ILocalCallChannel>& call,
                                    const std::wstring& digits) {
    if (!call) return;
    // Storing the digits does not start them: a later state signal that finds the call connected
    // does, so they have to be added before that signal.
    pending_[call->GetCallId()] = digits;
}

void PostDialDigitSender::OnCallStateChanged(const std::shared_ptr<mdl::ILocalCallChannel>& call) {
    if (!call || call->GetState() != mdl::ILocalCallChannel::kConnected) return;
    const std::wstring callId = call->GetCallId();
    const auto found = pending_.find(callId);
    // The entry is erased when the chain starts, so a call that reports the connected state a
    // second time finds nothing here and does not play its digits twice.
    if (found == pending_.end()) return;
    Chain& chain = running_[callId];
    chain.call = call;
    chain.rest = found->second;
    pending_.erase(found);
    ORLISK_LOG(g_channel, orlisk::sev::info)
        << L"PostDialDigitSender::OnCallStateChanged: sending " << chain.rest << L" on " << callId;
    // Not from inside the call's own state signal: the first step runs from the loop.
    Schedule(callId, chain, 0);
}

void PostDialDigitSender::OnCallRemoved(const std::shared_ptr<mdl::ILocalCallChannel>& call) {
    if (!call) return;
    const std::wstring callId = call->GetCallId();
    pending_.erase(callId);
    running_.erase(callId);
}

bool PostDialDigitSender::HasDigitsFor(const std::wstring& callId) const {
    return pending_.contains(callId) || running_.contains(callId);
}

void PostDialDigitSender::Schedule(const std::wstring& callId, Chain& chain, int delayMs) {
    // The callback holds a copy of the id and looks the chain up again, rather than keeping a
    // reference to a chain that may have been erased meanwhile. Replacing the timer leaves one
    // scheduled step per chain.
    chain.timer = std::make_unique<mdl::AsyncExec>([this, callId] { Step(callId); }, delayMs, true);
}

void PostDialDigitSender::Step(const std::wstring& callId) {
    const auto found = running_.find(callId);
    if (found == running_.end()) return;
    Chain& chain = found->second;
    const auto call = chain.call.lock();
    if (!call || HasEnded(call->GetState())) {
        ORLISK_LOG(g_channel, orlisk::sev::info)
            << L"PostDialDigitSender::Step: the call ended; dropping " << chain.rest;
        running_.erase(found);
        return;
    }
    // One pass sends at most one tone or starts one pause; only characters that are neither are
    // skipped without waiting. "1p2" sends tone 1, waits 500 ms, consumes the "p", waits 2000 ms
    // and then sends tone 2.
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
        // The count grows only on a refusal. Refusals 1 to 49 each wait 100 ms and leave the tone
        // at the front; the 50th, after about 4.9 s, falls through, so the tone is logged and
        // dropped like a sent one.
        if (!call->SendDtmf(tone) && ++chain.refusals < kRetryLimit) {
            Schedule(callId, chain, kRetryMs);
            return;
        }
        if (chain.refusals >= kRetryLimit) {
            ORLISK_LOG(g_channel, orlisk::sev::warning)
                << L"PostDialDigitSender::Step: the call kept refusing tone " << tone;
        }
        chain.rest.erase(0, 1);
        // The count belongs to a single tone, so the next one starts with its full number of
        // tries.
        chain.refusals = 0;
        // Pauses with no tone after them are not waited for: "5,," ends right after tone 5.
        if (chain.rest.find_first_not_of(L",p") == std::wstring::npos) break;
        Schedule(callId, chain, kToneSpacingMs);
        return;
    }
    running_.erase(found);
}

}  // namespace gui
