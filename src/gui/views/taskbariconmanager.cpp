/*
 * Turns the state of the account, the calls, the microphone and the activities into a tray icon, a
 * tooltip and a menu. Start subscribes to the sources; their events lead to UpdateStatusIcon,
 * except a call's state change, which only invalidates the menu. UpdateStatusIcon gathers Facts,
 * has PlanTrayStatus choose icon and text, and passes them to SetStatusIcon. If no notification
 * area takes the icon, AskAgainLater repeats that step until OnIconPlaced ends the wait. PlanMenu
 * uses the same Facts and remembers the calls for Act. The retry and Stop's delayed deletion share
 * timer_, so setting one drops the other.
 */
#include "views/taskbariconmanager.h"

#include <algorithm>
#include <exception>

#include <wx/app.h>
#include <wx/artprov.h>
#include <wx/intl.h>

#include "engine/core/iadhocconfchannel.h"
#include "engine/core/ilocalcallchannel.h"
#include "engine/core/ilocalcallmanager.h"
#include "engine/core/ipersonalpresencemanager.h"
#include "engine/core/useraccountevent.h"
#include "engine/media/isoundsettings.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/textconversion.h"
#include "platform/asyncexec.h"
#include "platform/ieventloop.h"
#include "presence/ziruderitem.h"
#include "toolkit/guiservices.h"
#include "toolkit/iresourceloader2.h"
#include "toolkit/messagedialog.h"
#include "views/menuids.h"
#include "views/statusnotifierwatcherarrival.h"
#include "views/taskbaricon.h"

namespace gui {

namespace {

orlisk::LogChannel g_managerChannel(L"gui");

// The waits before asking a missing notification area again: doubled from the first up to the
// longest [ms].
constexpr int kFirstRetryMs = 1000;
constexpr int kLongestRetryMs = 64000;

std::wstring TrayText(const wchar_t* text) { return wxGetTranslation(text).ToStdWstring(); }

}  // namespace

TaskBarIconManager::TaskBarIconManager(Services services) : services_(std::move(services)) {}

TaskBarIconManager::~TaskBarIconManager() {
    // The arrival watch goes before the timer, because its callback would create a new one, and
    // both go before the icon they work on. A listener that fires before its own connection is
    // reset finds taskIcon_ null and changes nothing.
    watcherArrival_.reset();
    timer_.reset();
    taskIcon_.reset();
    meetDisconnected_.reset();
    callStateChanged_.reset();
    callTerminated_.reset();
    meetConnecting_.reset();
    callCreated_.reset();
    micMute_.reset();
    accountEvents_.reset();
}

void TaskBarIconManager::Start() {
    // A deletion still pending from Stop would take the new icon.
    timer_.reset();
    watcherArrival_.reset();
    retryMs_ = 0;
    // Destroys the old icon before the new one is made; the assignment alone would have both alive
    // for a moment.
    taskIcon_.reset();
    taskIcon_ = std::make_unique<TaskBarIcon>(*this, services_.applicationName);
    // Must be set before the next line, since SetStatusIcon returns early while it is false.
    started_ = true;
    SetStatusIcon(L"StatusOffline.ico", TrayText(L"Offline"));
    if (services_.connectAccountEvents)
        accountEvents_ = services_.connectAccountEvents(
            [this](const std::shared_ptr<mdl::UserAccountEvent>&) { UpdateStatusIcon(); });
    if (services_.sound != nullptr)
        micMute_ = services_.sound->ConnectMicMuteChanged([this](bool) { UpdateStatusIcon(); });
    // Only call subscriptions follow, so without a call manager Start is done here.
    if (services_.calls == nullptr) return;
    callCreated_ = services_.calls->ConnectCallCreated(
        [this](const std::shared_ptr<mdl::ILocalCallChannel>&) { UpdateStatusIconAfterPaint(); });
    callTerminated_ = services_.calls->ConnectCallTerminated(
        [this](const std::shared_ptr<mdl::ILocalCallChannel>&) {
            ORLISK_LOG(g_managerChannel, orlisk::sev::debug)
                << L"TaskBarIconManager::Start: a call ended";
            UpdateStatusIcon();
        });
    // A ringing call answered elsewhere changes the menu but not the count; dbusmenu hosts keep
    // the last layout until told.
    callStateChanged_ = services_.calls->ConnectCallStateChanged(
        [this](const std::shared_ptr<mdl::ILocalCallChannel>&) {
            if (taskIcon_) taskIcon_->InvalidateMenu();
        });
    // The meet's leg counts among the calls from its connecting to its end.
    if (const auto meet = services_.calls->GetAdHocConfChannel()) {
        meetConnecting_ = meet->ConnectOnConnecting(
            [this](const std::shared_ptr<mdl::adhocconf::IAdHocConfChannel>&) {
                UpdateStatusIcon();
            });
        meetDisconnected_ = meet->ConnectOnDisconnected(
            [this](const std::shared_ptr<mdl::adhocconf::IAdHocConfChannel>&) {
                UpdateStatusIcon();
            });
    }
}

void TaskBarIconManager::Stop() {
    if (!started_) return;
    if (taskIcon_) taskIcon_->RemoveIcon();
    // The icon may be the one whose menu runs this command.
    timer_ = std::make_unique<mdl::AsyncExec>([this] { taskIcon_.reset(); }, 0, true);
    // The new timer above has already replaced a waiting retry; with the arrival watch gone too,
    // no further attempt to place the icon is pending.
    watcherArrival_.reset();
    retryMs_ = 0;
    accountEvents_.reset();
    micMute_.reset();
    started_ = false;
}

bool TaskBarIconManager::ShowBalloon(const std::wstring& title, const std::wstring& text,
                                     int timeoutMs) {
    // Both are tested because after Stop the icon object still exists until the timer deletes it.
    if (!started_ || !taskIcon_) return false;
    return taskIcon_->ShowBalloon(title, text, timeoutMs);
}

// The signal belongs to the manager and not to the icon, so a listener stays connected through
// Stop and a new Start.
boost::signals2::connection TaskBarIconManager::ConnectBalloonClicked(
    const std::function<void()>& slot) {
    return balloonClicked_.connect(slot);
}

boost::signals2::connection TaskBarIconManager::ConnectBalloonTimeout(
    const std::function<void()>& slot) {
    return balloonTimedOut_.connect(slot);
}

void TaskBarIconManager::OnBalloonClicked() { balloonClicked_(); }

void TaskBarIconManager::OnBalloonTimeout() { balloonTimedOut_(); }

TrayFacts TaskBarIconManager::Facts() const {
    TrayFacts facts;
    facts.eventType = services_.lastEventType ? services_.lastEventType() : -1;
    // An unreadable microphone must not cost the other facts: micMuted keeps its initial value and
    // the gathering goes on.
    try {
        facts.micMuted = services_.sound != nullptr && services_.sound->GetMicMute();
    } catch (const std::exception& e) {
        ORLISK_LOG(g_managerChannel, orlisk::sev::warning)
            << L"TaskBarIconManager::Facts: microphone unreadable: " << e.what();
    }
    if (services_.calls != nullptr) {
        const auto calls = services_.calls->GetCalls();
        facts.calls = calls.size();
        facts.ringingCalls = services_.calls->GetRingingCalls().size();
        // True only when the meet's leg is the single call: with a second call beside it the size
        // is 2 and this is false. The size test also keeps front() off an empty list.
        facts.onlyCallIsMeetLeg = calls.size() == 1 && calls.front()->IsConferenceCall();
    }
    if (services_.activities) {
        for (const mdl::ActivityInfo& activity : services_.activities())
            facts.activities.push_back({activity.id, activity.name});
    }
    if (services_.presence != nullptr) facts.currentActivity = services_.presence->GetActivity().id;
    return facts;
}

// Holds the first ringing call and the single call until the next plan, so that a choice reaches
// the call its menu was built for, even if another has come in since. With two calls onlyCall_
// stays null and kHangupCall does nothing.
std::vector<TrayMenuEntry> TaskBarIconManager::PlanMenu() {
    ringingCall_.reset();
    onlyCall_.reset();
    if (services_.calls != nullptr) {
        const auto ringing = services_.calls->GetRingingCalls();
        if (!ringing.empty()) ringingCall_ = ringing.front();
        const auto calls = services_.calls->GetCalls();
        if (calls.size() == 1) onlyCall_ = calls.front();
    }
    return PlanTrayMenu(Facts());
}

void TaskBarIconManager::Act(const TrayMenuEntry& entry) {
    switch (entry.action) {
        case TrayAction::kNone: return;
        // Queued and not run here, so that an exit, for example, happens from the loop and not
        // inside the menu callback that called Act.
        case TrayAction::kOpen:
        case TrayAction::kAbout:
        case TrayAction::kExit:
            // The application's own commands of these ids.
            wxTheApp->QueueEvent(new wxCommandEvent(wxEVT_MENU, entry.id));
            return;
        case TrayAction::kAnswerRinging:
            if (ringingCall_) ringingCall_->Answer();
            return;
        case TrayAction::kDeclineRinging:
            if (ringingCall_) ringingCall_->Hangup();
            return;
        case TrayAction::kHangupCall:
            if (onlyCall_) onlyCall_->Hangup();
            return;
        // Asked for at the time of the choice, unlike the calls held by PlanMenu; HangupMeet
        // returns when there is no channel.
        case TrayAction::kHangupMeet:
            if (services_.calls != nullptr) HangupMeet(services_.calls->GetAdHocConfChannel());
            return;
        case TrayAction::kToggleMute:
            if (services_.sound == nullptr) return;
            try {
                // Flips the state as it is now. If the microphone was muted elsewhere after the
                // menu was planned, the choice unmutes it.
                services_.sound->SetMicMute(!services_.sound->GetMicMute());
            } catch (const std::exception& e) {
                ORLISK_LOG(g_managerChannel, orlisk::sev::warning)
                    << L"TaskBarIconManager::Act: the mixer refused the mute: " << e.what();
            }
            return;
        case TrayAction::kActivity: {
            if (services_.presence == nullptr || !services_.activities) return;
            const auto activities = services_.activities();
            // The list is read again and may have become shorter since the menu was planned: index
            // 2 in a list of two ends here.
            if (entry.activityIndex >= activities.size()) return;
            services_.presence->SetActivityUntilNextWorkingDay(activities[entry.activityIndex].id,
                                                               false);
            return;
        }
    }
}

void TaskBarIconManager::HangupMeet(
    const std::shared_ptr<mdl::adhocconf::IAdHocConfChannel>& meet) {
    if (!meet) return;
    // Held for the answer handlers, which run after this method has returned.
    meetBeingHungUp_ = meet;
    // An inactive meet, or one with a count of 1, ends at once; an active meet with a count of 2
    // is the smallest that leads to the question.
    if (meet->GetParticipantCount() < 2 || !meet->IsActive()) {
        meet->Disconnect(false);
        return;
    }
    wxWindow* parent = services_.mainView ? services_.mainView() : nullptr;
    auto* question =
        new MessageDialog(parent, TrayText(L"Hang up Meet?"),
                          TrayText(L"Do you want to let the other participants\ncontinue "
                                   L"to communicate after you hang up?"),
                          wxYES | wxNO, wxART_QUESTION);
    // Assigning a scoped_connection disconnects the one it held, so after a second question the
    // answers to the first no longer reach the manager.
    meetYes_ = question->accepted.connect([this] { OnMeetContinueChosen(); });
    meetNo_ = question->rejected.connect([this] { OnMeetEndChosen(); });
}

void TaskBarIconManager::OnMeetContinueChosen() {
    if (!meetBeingHungUp_) return;
    // Tested again because the meet may have changed while the question was open. Disconnect(true)
    // leaves the others connected; if the meet is no longer active, it is not disconnected here
    // and a notice tells the user.
    if (meetBeingHungUp_->IsActive()) {
        meetBeingHungUp_->Disconnect(true);
        return;
    }
    // Owns itself once armed.
    auto* card = new mdl::ZiruDerItem(services_.cards, mdl::ZiruDerItemType::Notice,
                                      mdl::ZiruDerCloseMode::Default);
    card->SetIcon(mdl::ZiruDerIcon::Exclamation);
    card->AddTextMember(TrayText(L"Unable to move the meet"));
    card->SetAutoClose(mdl::ZiruDerAutoClose::Long);
}

void TaskBarIconManager::OnMeetEndChosen() {
    if (meetBeingHungUp_) meetBeingHungUp_->Disconnect(false);
}

// Works everything out anew from the current facts, so a listener need not say what changed and
// the order of events does not matter.
void TaskBarIconManager::UpdateStatusIcon() {
    const TrayStatus status = PlanTrayStatus(Facts());
    SetStatusIcon(status.iconName, status.text);
    if (taskIcon_) taskIcon_->InvalidateMenu();
}

void TaskBarIconManager::UpdateStatusIconAfterPaint() {
    orlisk::IEventLoop* loop = orlisk::IEventLoop::Current();
    const bool posted =
        loop != nullptr && loop->PostIdle([this, alive = std::weak_ptr<int>(alive_)] {
            // The lambda holds a plain this, which may dangle by the time the loop runs it, so the
            // weak pointer has to be tested before any member is touched.
            if (!alive.expired()) UpdateStatusIcon();
        });
    // With no loop, or one that did not take the work, the update runs at once and is not lost.
    if (!posted) UpdateStatusIcon();
}

std::wstring TaskBarIconManager::GetTooltip() const {
    return services_.applicationName + L" - " + status_.text;
}

void TaskBarIconManager::SetStatusIcon(const std::wstring& iconName, const std::wstring& text) {
    ORLISK_LOG(g_managerChannel, orlisk::sev::debug)
        << L"TaskBarIconManager::SetStatusIcon: " << iconName << L" text=" << text;
    if (!taskIcon_ || !started_) {
        ORLISK_LOG(g_managerChannel, orlisk::sev::debug)
            << L"TaskBarIconManager::SetStatusIcon: TaskBarIconManager not started";
        return;
    }
    // Stored before the attempt, because GetTooltip reads the text from here and a retry sends the
    // same pair again. A retry passes references to these very strings; the braces copy both into
    // a new TrayStatus before status_ is overwritten.
    status_ = {iconName, text};
    try {
        const wxIcon& icon = GetResourceLoader().GetIcon(iconName, wxBITMAP_TYPE_ICO, -1, -1);
        if (taskIcon_->SetIcon(icon, GetTooltip())) {
            OnIconPlaced();
            return;
        }
    } catch (const std::exception& e) {
        // An exception, such as one from loading the icon, schedules no retry; only a false from
        // SetIcon leads to AskAgainLater.
        ORLISK_LOG(g_managerChannel, orlisk::sev::error)
            << L"TaskBarIconManager::SetStatusIcon: " << e.what();
        return;
    }
    AskAgainLater();
}

void TaskBarIconManager::AskAgainLater() {
    const auto askAgain = [this] { SetStatusIcon(status_.iconName, status_.text); };
    // Zero marks the first failure since the icon was last placed: only then is the warning logged
    // and the arrival watch set up.
    if (retryMs_ == 0) {
        ORLISK_LOG(g_managerChannel, orlisk::sev::warning)
            << L"TaskBarIconManager::AskAgainLater: no notification area took the icon; it goes "
               L"to the first that comes up";
        retryMs_ = kFirstRetryMs;
        try {
            // The callback replaces the waiting timer with one for the next turn of the loop. It
            // does not call askAgain directly, because success there leads to OnIconPlaced, which
            // destroys the watch whose callback would still be running.
            watcherArrival_ = std::make_unique<StatusNotifierWatcherArrival>([this, askAgain] {
                timer_ = std::make_unique<mdl::AsyncExec>(askAgain, mdl::AsyncExec::kNextTurn);
            });
        } catch (const sdbus::Error& e) {
            // Without the watch the timer below still asks at its intervals.
            ORLISK_LOG(g_managerChannel, orlisk::sev::info)
                << L"TaskBarIconManager::AskAgainLater: no watch for a watcher: " << e.getMessage();
        }
    } else {
        ORLISK_LOG(g_managerChannel, orlisk::sev::debug)
            << L"TaskBarIconManager::AskAgainLater: still no notification area; again in "
            << retryMs_ << L" ms";
    }
    // A status change that fails during the wait also comes through here, so it replaces the
    // waiting timer and moves on to the next, longer interval.
    timer_ = std::make_unique<mdl::AsyncExec>(askAgain, retryMs_, true);
    // The waits run 1000, 2000, 4000 and so on to 64000 ms and then stay there, since min(128000,
    // 64000) is 64000.
    retryMs_ = std::min(2 * retryMs_, kLongestRetryMs);
}

void TaskBarIconManager::OnIconPlaced() {
    // No wait was in progress, as with an ordinary status change on an icon already placed.
    if (retryMs_ == 0) return;
    ORLISK_LOG(g_managerChannel, orlisk::sev::info)
        << L"TaskBarIconManager::OnIconPlaced: a notification area took the icon";
    // The next failure starts again at the shortest wait. A retry still pending in timer_ is not
    // cancelled; when it fires, it sets the stored status once more.
    retryMs_ = 0;
    watcherArrival_.reset();
}

}  // namespace gui
