#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <boost/signals2/signal.hpp>

#include "calls/icallmanager.h"
#include "views/calloptions.h"

namespace mdl {

class ILocalCallManager;
class IMyCallManager;
class IRemoteSettings;
class ISettingsManager;

namespace callcontrol {
class ICallControlManager;
}

// Decides where a dialled call runs and starts it there. Calls on this computer and
// click-to-call requests carry the user's per-call options as URI parameters; calls on this
// computer then clear them. Owned by the application for the life of the process; GUI thread
// only.
class CallManager final : public ICallManager {
public:
    // Where the manager finds the account's services; each getter asks afresh and may answer
    // null while no account runs.
    struct Services {
        ISettingsManager* settings = nullptr;
        std::function<ILocalCallManager*()> localCalls;
        std::function<IMyCallManager*()> myCalls;
        std::function<callcontrol::ICallControlManager*()> callControl;
        std::function<std::shared_ptr<const IRemoteSettings>()> remoteSettings;
    };

    explicit CallManager(Services services);
    ~CallManager() override;
    CallManager(const CallManager&) = delete;
    CallManager& operator=(const CallManager&) = delete;

    CallOptions* GetCallOptions() override { return &options_; }
    std::shared_ptr<ILocalCallChannel> CallAddress(sip::NameAddr target) override;
    void PlaceCall(sip::NameAddr target, std::shared_ptr<Contact> contact,
                   const ReplaceCallInfo* replace, bool start) override;
    void PlaceCall(sip::NameAddr target, const std::wstring& destination,
                   std::shared_ptr<Contact> contact, const ReplaceCallInfo* replace,
                   bool start) override;
    std::vector<std::pair<std::wstring, std::wstring>> GetAnswerPlaces() override;
    Connection ConnectOptionsReset(std::function<void()> slot) override;

    // A copy of `target` with the per-call options as URI parameters.
    sip::NameAddr AddCallParameters(const sip::NameAddr& target) const;
    // The address of the first answer place of exactly this type, when it parses.
    std::optional<sip::NameAddr> FindAnswerPlaceAddress(const std::wstring& deviceType) const;
    bool IsCallControlActive() const;

private:
    bool CallControlSupports(const std::wstring& deviceType) const;
    bool RequestClickToCall(const sip::NameAddr& answerPlace, const sip::NameAddr& target);
    void ResetOptions();

    Services services_;
    CallOptions options_;
    boost::signals2::signal<void()> optionsReset_;
};

}  // namespace mdl
