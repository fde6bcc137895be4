#pragma once

// The calls a window hands to the user interface's call manager, recorded by address and as
// "display name <uri>".
#include <string>
#include <utility>
#include <vector>

#include "calls/icallmanager.h"
#include "orliskutils/textconversion.h"
#include "sipstack/message/nameaddr.h"

namespace guitest {

class RecordingCallManager final : public mdl::ICallManager {
public:
    mdl::CallOptions* GetCallOptions() override { return nullptr; }
    std::shared_ptr<mdl::ILocalCallChannel> CallAddress(sip::NameAddr target) override {
        called.push_back(target.uri().toString());
        named.push_back(target.displayName() + " <" + called.back() + ">");
        return nullptr;
    }
    // With the digits after the pause, as "<call> then <digits>".
    std::shared_ptr<mdl::ILocalCallChannel> DialAddress(sip::NameAddr target,
                                                        const std::wstring& digits) override {
        CallAddress(std::move(target));
        if (digits.empty()) return nullptr;
        for (auto* calls : {&called, &named})
            calls->back() += " then " + orlisk::WideToNarrow(digits);
        return nullptr;
    }
    void PlaceCall(sip::NameAddr, std::shared_ptr<mdl::Contact>, const mdl::ReplaceCallInfo*,
                   bool) override {}
    void PlaceCall(sip::NameAddr, const std::wstring&, std::shared_ptr<mdl::Contact>,
                   const mdl::ReplaceCallInfo*, bool) override {}
    std::vector<std::pair<std::wstring, std::wstring>> GetAnswerPlaces() override { return {}; }
    Connection ConnectOptionsReset(std::function<void()>) override { return nullptr; }

    std::vector<std::string> called;
    std::vector<std::string> named;
};

}  // namespace guitest
