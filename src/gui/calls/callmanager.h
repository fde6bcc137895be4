#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <boost/signals2/signal.hpp>
#include <boost/weak_ptr.hpp>

#include "calls/icallmanager.h"
#include "calls/postdialdigitsender.h"
#include "orliskutils/threadchecker.h"
#include "views/calloptions.h"

namespace mdl {

class AsyncExec;
class ILocalCallManager;
class IMyCallManager;
class INotificationManager;
class IRemoteSettings;
class ISettingsManager;
class IZiruDerManager;
class ZiruDerItem;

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
        // Where the click-to-call cards appear.
        boost::weak_ptr<IZiruDerManager> cards;
        // Shows the details behind a failed click-to-call; may be null.
        INotificationManager* notices = nullptr;
    };

    // How long the "Calling..." card of a click-to-call request stays.
    static constexpr int kCallingCardMs = 5000;

    explicit CallManager(Services services);
    ~CallManager() override;
    CallManager(const CallManager&) = delete;
    CallManager& operator=(const CallManager&) = delete;

    CallOptions* GetCallOptions() override { return &options_; }
    std::shared_ptr<ILocalCallChannel> CallAddress(sip::NameAddr target) override;
    std::shared_ptr<ILocalCallChannel> DialAddress(sip::NameAddr target,
                                                   const std::wstring& postDialDigits) override;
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
    // The server's answer to the last click-to-call request: 0 accepted, else the failure code
    // or the HTTP status.
    void OnCallSetupFailed(int code);

private:
    // Closes the calling card and posts the failure card of `cardType`, whose "more..." shows
    // `details`.
    void ShowSetupFailure(const std::wstring& details, int cardType);
    // Tells the user that the local call manager refused the call to `target`, and why.
    void ReportRefusedCall(ILocalCallManager& calls, const sip::NameAddr& target);
    // Watches a call placed through call control until the server has taken or refused it.
    void WatchControlledCall(const std::shared_ptr<ILocalCallChannel>& call);
    bool CallControlSupports(const std::wstring& deviceType) const;
    bool RequestClickToCall(const sip::NameAddr& answerPlace, const sip::NameAddr& target);
    void ShowCallingCard(const sip::NameAddr& answerPlace);
    void ResetOptions();

    Services services_;
    CallOptions options_;
    gui::PostDialDigitSender postDial_;
    boost::signals2::signal<void()> optionsReset_;
    // Reused for every request, so a quick second request replaces the first one's text.
    std::unique_ptr<ZiruDerItem> callingCard_;
    std::unique_ptr<AsyncExec> callingCardClose_;
    std::shared_ptr<boost::signals2::scoped_connection> clickToCallResult_;
    boost::signals2::scoped_connection moreDetails_;
    std::shared_ptr<boost::signals2::scoped_connection> controlledCallFailure_;
    // Where the engine raises the signals this object hears; checked in debug builds.
    orlisk::ThreadChecker threadChecker_;
};

}  // namespace mdl
