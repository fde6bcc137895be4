#pragma once

#include <map>
#include <memory>
#include <string>

#include "engine/core/ilocalcallchannel.h"

namespace mdl {
class AsyncExec;
}  // namespace mdl

namespace gui {

// Plays the digits dialled after a pause character ("p" or ",") into a call once it connects:
// 0-9, "*" and "#" as DTMF tones, 2000 ms of silence per pause character, other characters
// skipped. The digits run as a chain of timer steps on the GUI loop, never as a sleep, and each
// tone waits until the previous one has gone out (the voice engine refuses a new event while
// one is still being sent, and is asked again). A call that ends drops what is left. Follows
// each call through the call's own state signal, so it serves calls of any account; GUI thread
// only.
class PostDialDigitSender {
public:
    static constexpr int kPauseMs = 2000;
    // A tone lasts 400 ms of sent audio; its end packets are repeated for a further 40 ms.
    static constexpr int kToneSpacingMs = 500;
    // A tone the call refuses (the previous one still goes out, audio started late, the call is
    // held) is tried again this often, for at most kRetryLimit times before it is skipped.
    static constexpr int kRetryMs = 100;
    static constexpr int kRetryLimit = 50;

    // A dialled text split at its first pause character.
    struct DialString {
        std::wstring number;
        // From the pause character on; empty when the text has none.
        std::wstring postDialDigits;
    };
    static DialString Split(const std::wstring& dialled);

    PostDialDigitSender();
    ~PostDialDigitSender();
    PostDialDigitSender(const PostDialDigitSender&) = delete;
    PostDialDigitSender& operator=(const PostDialDigitSender&) = delete;

    // Plays `digits` into `call` once it connects (at once when it is connected already),
    // replacing what was remembered for it.
    void AddDigits(const std::shared_ptr<mdl::ILocalCallChannel>& call, const std::wstring& digits);
    // Whether digits are remembered or being sent for the call.
    bool HasDigitsFor(const std::wstring& callId) const;

private:
    struct Chain {
        std::weak_ptr<mdl::ILocalCallChannel> call;
        std::wstring rest;
        bool started = false;
        int refusals = 0;  // of the tone at the front of `rest`
        mdl::ILocalCallChannel::Connection stateChanged;
        std::unique_ptr<mdl::AsyncExec> timer;
    };

    void OnCallStateChanged(const std::wstring& callId);
    // Sends the next character of the chain and schedules the one after it.
    void Step(const std::wstring& callId);
    void Schedule(const std::wstring& callId, Chain& chain, int delayMs);

    std::map<std::wstring, Chain> chains_;
};

}  // namespace gui
