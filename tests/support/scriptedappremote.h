#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/comobject.h"
#include "platform/com/iappremote.h"
#include "platform/com/ilumbrixresources.h"
#include "platform/com/taskallocator.h"

namespace testsupport {

// The program's published object as a test scripts it: a sign-in state, answer places and
// texts, with the contract's results for each state, and a record of the calls placed. Safe to
// call from the bus thread that serves it while the test reads it.
template <typename... Interfaces>
class ScriptedAppRemoteOf : public com::ComObject<Interfaces...> {
public:
    struct OfferedPlace {
        std::wstring type, label, uri;
    };
    struct PlacedCall {
        std::wstring number, answerPlace;
    };

    void SetSignedIn(bool signedIn) { signedIn_ = signedIn; }
    void SetPlaces(std::vector<OfferedPlace> places) {
        std::lock_guard lock(mutex_);
        places_ = std::move(places);
    }
    void SetTexts(std::map<int, std::wstring> texts) {
        std::lock_guard lock(mutex_);
        texts_ = std::move(texts);
    }
    // Every call waits this long before it answers.
    void SetDelay(std::chrono::milliseconds delay) { delay_ = delay.count(); }
    std::vector<PlacedCall> Placed() const {
        std::lock_guard lock(mutex_);
        return placed_;
    }

    com::HRESULT GetStatus(com::tagStatus* status) {
        Wait();
        if (!status) return com::E_POINTER;
        *status = signedIn_ ? com::SignedIn : com::SignedOut;
        return com::S_OK;
    }
    com::HRESULT PlaceCall(const wchar_t* number) { return Record(number, L""); }
    com::HRESULT PlaceCallUsingAnswerPlace(const wchar_t* number, const wchar_t* label) {
        return Record(number, label ? label : L"");
    }
    com::HRESULT GetAnswerPlaces(int* len, com::OutlookAnswerPlace** ap) {
        Wait();
        if (!signedIn_) return com::E_FAIL;
        std::lock_guard lock(mutex_);
        auto* array = static_cast<com::OutlookAnswerPlace*>(
            com::CoTaskMemAlloc(places_.size() * sizeof(com::OutlookAnswerPlace)));
        for (std::size_t i = 0; i < places_.size(); ++i) {
            array[i] = {com::AllocCoTaskMemString(places_[i].type),
                        com::AllocCoTaskMemString(places_[i].label),
                        com::AllocCoTaskMemString(places_[i].uri)};
        }
        *len = static_cast<int>(places_.size());
        *ap = array;
        return com::S_OK;
    }
    com::HRESULT GetStringResources(int* count, com::OutlookStringResource** resources) {
        Wait();
        std::lock_guard lock(mutex_);
        auto* array = static_cast<com::OutlookStringResource*>(
            com::CoTaskMemAlloc(texts_.size() * sizeof(com::OutlookStringResource)));
        int i = 0;
        for (const auto& [id, text] : texts_) array[i++] = {id, com::AllocCoTaskMemString(text)};
        *count = i;
        *resources = array;
        return com::S_OK;
    }

private:
    void Wait() const { std::this_thread::sleep_for(std::chrono::milliseconds(delay_.load())); }
    com::HRESULT Record(const wchar_t* number, const wchar_t* answerPlace) {
        Wait();
        if (!number) return com::E_POINTER;
        if (!signedIn_) return com::S_FALSE;
        if (!*number) return com::E_INVALIDARG;
        std::lock_guard lock(mutex_);
        placed_.push_back({number, answerPlace});
        return com::S_OK;
    }

    std::atomic<bool> signedIn_{false};
    std::atomic<long> delay_{0};
    mutable std::mutex mutex_;
    std::vector<OfferedPlace> places_;
    std::map<int, std::wstring> texts_;
    std::vector<PlacedCall> placed_;
};

// The program's full object, and one without the texts interface.
class ScriptedAppRemote final
    : public ScriptedAppRemoteOf<com::IAppRemote, com::ILumbrixResources> {};
class ScriptedAppRemoteWithoutTexts final : public ScriptedAppRemoteOf<com::IAppRemote> {};

}  // namespace testsupport
