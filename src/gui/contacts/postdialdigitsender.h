#pragma once

#include <map>
#include <memory>
#include <string>
#include <unordered_map>

#include "engine/core/ilocalcallmanager.h"

namespace mdl {
class AsyncExec;
class ILocalCallChannel;
class IUserAccount;
}  // namespace mdl

namespace gui {

// Plays the digits dialled after a pause character ("p" or ",") into a call once it connects:
// 0-9, "*" and "#" as DTMF tones, 2000 ms of silence per pause character, other characters
// skipped. The digits run as a chain of timer steps on the GUI loop, never as a sleep, and each
// tone waits until the previous one has gone out (the voice engine refuses a new event while
// one is still being sent, and is asked again). A call that ends drops what is left. Made by the
// application on the first call with such digits and kept for the account; GUI thread only.
class PostDialDigitSender {
public:
    static constexpr int kPauseMs = 2000;
    // A tone lasts 400 ms of sent audio; its end packets are repeated for a further 40 ms.
    static constexpr int kToneSpacingMs = 500;
    // A tone the call refuses (the previous one still goes out, audio started late, the call is
    // held) is tried again this often, for at most kRetryLimit times before it is skipped.
    static constexpr int kRetryMs = 100;
    static constexpr int kRetryLimit = 50;

    explicit PostDialDigitSender(std::shared_ptr<mdl::IUserAccount> account);
    ~PostDialDigitSender();
    PostDialDigitSender(const PostDialDigitSender&) = delete;
    PostDialDigitSender& operator=(const PostDialDigitSender&) = delete;

    // Remembers `digits` for `call`, replacing what was remembered for it.
    void AddDigits(const std::shared_ptr<mdl::ILocalCallChannel>& call, const std::wstring& digits);
    // Starts sending once the call has connected.
    void OnCallStateChanged(const std::shared_ptr<mdl::ILocalCallChannel>& call);
    // Forgets the call's digits, also those being sent.
    void OnCallRemoved(const std::shared_ptr<mdl::ILocalCallChannel>& call);

    const std::shared_ptr<mdl::IUserAccount>& GetAccount() const { return account_; }
    // Whether digits are remembered or being sent for the call.
    bool HasDigitsFor(const std::wstring& callId) const;

private:
    struct Chain {
        std::weak_ptr<mdl::ILocalCallChannel> call;
        std::wstring rest;
        int refusals = 0;  // of the tone at the front of `rest`
        std::unique_ptr<mdl::AsyncExec> timer;
    };

    // Sends the next character of the chain and schedules the one after it.
    void Step(const std::wstring& callId);
    void Schedule(const std::wstring& callId, Chain& chain, int delayMs);

    std::shared_ptr<mdl::IUserAccount> account_;
    mdl::ILocalCallManager::Connection removal_;
    mdl::ILocalCallManager::Connection state_;
    std::unordered_map<std::wstring, std::wstring> pending_;
    std::map<std::wstring, Chain> running_;
};

}  // namespace gui
