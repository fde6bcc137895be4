#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>
#include <boost/weak_ptr.hpp>

#include "engine/core/activityinfo.h"
#include "views/traymenuplan.h"

class wxWindow;

namespace mdl {
class AsyncExec;
class ILocalCallChannel;
class ILocalCallManager;
class ISoundSettings;
class IZiruDerManager;
class UserAccountEvent;
namespace adhocconf {
class IAdHocConfChannel;
}
namespace presence {
class IPersonalPresenceManager;
}
}  // namespace mdl

namespace gui {

class StatusNotifierWatcherArrival;
class TaskBarIcon;

// Keeps the tray icon in step with the account, the calls and the microphone, plans its menu,
// carries out the menu's choices and shows the balloon notices of the rest of the program.
// Created by the application object for the life of the process; GUI thread only.
class TaskBarIconManager {
public:
    using HeldConnection = std::shared_ptr<boost::signals2::scoped_connection>;
    using AccountEventSlot = std::function<void(std::shared_ptr<mdl::UserAccountEvent>)>;

    struct Services {
        std::wstring applicationName;
        std::function<HeldConnection(AccountEventSlot)> connectAccountEvents;
        // The type of the account's last event; -1 before the first.
        std::function<int()> lastEventType;
        mdl::ISoundSettings* sound = nullptr;
        mdl::ILocalCallManager* calls = nullptr;
        mdl::presence::IPersonalPresenceManager* presence = nullptr;
        // The provisioned activities, in order.
        std::function<std::vector<mdl::ActivityInfo>()> activities;
        // The parent of the meet question; may answer null.
        std::function<wxWindow*()> mainView;
        boost::weak_ptr<mdl::IZiruDerManager> cards;
    };

    explicit TaskBarIconManager(Services services);
    ~TaskBarIconManager();
    TaskBarIconManager(const TaskBarIconManager&) = delete;
    TaskBarIconManager& operator=(const TaskBarIconManager&) = delete;

    // Puts the icon into the notification area (again) and follows the account and the calls.
    void Start();
    // Takes the icon out at once and deletes it on the next tick.
    void Stop();
    bool IsStarted() const { return started_; }

    // False when not started or no notification server showed it.
    bool ShowBalloon(const std::wstring& title, const std::wstring& text, int timeoutMs);
    boost::signals2::connection ConnectBalloonClicked(const std::function<void()>& slot);
    boost::signals2::connection ConnectBalloonTimeout(const std::function<void()>& slot);

    // The icon's side: the menu for now (calls taken as they are), a chosen entry, the balloon.
    std::vector<TrayMenuEntry> PlanMenu();
    void Act(const TrayMenuEntry& entry);
    void OnBalloonClicked();
    void OnBalloonTimeout();

    // Ends the meet, asking first whether the others go on when that is possible.
    void HangupMeet(const std::shared_ptr<mdl::adhocconf::IAdHocConfChannel>& meet);

    // What the icon shows now; empty before Start.
    const TrayStatus& GetStatus() const { return status_; }
    std::wstring GetTooltip() const;
    TaskBarIcon* GetIcon() const { return taskIcon_.get(); }

private:
    TrayFacts Facts() const;
    void UpdateStatusIcon();
    // The status follows a new call once the loop has painted what is due: setting the icon can
    // wait on the desktop's panel, and the call's ringing row must not.
    void UpdateStatusIconAfterPaint();
    void SetStatusIcon(const std::wstring& iconName, const std::wstring& text);
    // No notification area took the icon: asks again at growing intervals, and at once when a
    // watcher comes up on the bus.
    void AskAgainLater();
    void OnIconPlaced();
    void OnMeetContinueChosen();
    void OnMeetEndChosen();

    Services services_;
    boost::signals2::signal<void()> balloonClicked_;
    boost::signals2::signal<void()> balloonTimedOut_;
    std::shared_ptr<mdl::adhocconf::IAdHocConfChannel> meetBeingHungUp_;
    boost::signals2::scoped_connection meetYes_;
    boost::signals2::scoped_connection meetNo_;
    HeldConnection accountEvents_;
    HeldConnection micMute_;
    HeldConnection callCreated_;
    HeldConnection meetConnecting_;
    HeldConnection callTerminated_;
    HeldConnection callStateChanged_;
    HeldConnection meetDisconnected_;
    std::unique_ptr<TaskBarIcon> taskIcon_;
    std::unique_ptr<mdl::AsyncExec> timer_;
    std::unique_ptr<StatusNotifierWatcherArrival> watcherArrival_;
    // While no notification area has the icon: the wait before asking again [ms].
    int retryMs_ = 0;
    bool started_ = false;
    TrayStatus status_;
    // Held by the updates posted to the loop: they do nothing once the manager is gone.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    // The calls the last planned menu acts on.
    std::shared_ptr<mdl::ILocalCallChannel> ringingCall_;
    std::shared_ptr<mdl::ILocalCallChannel> onlyCall_;
};

}  // namespace gui
