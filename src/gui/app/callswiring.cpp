// The application object's wiring of calls: the coordinator of dialled calls, the call lists and
// their rows, the call-with menu and the standard view's call strip.
#include "app/dialcraftapp.h"

#include "app/appviewservices.h"
#include "calls/alerthandler.h"
#include "calls/audiocontrolpanel.h"
#include "calls/calllistpanel.h"
#include "calls/callmanager.h"
#include "calls/dialcontrolpanel.h"
#include "calls/dialpadview.h"
#include "calls/mutestateresetter.h"
#include "calls/remotepersonalcallhandler.h"
#include "calls/targetinfopanel.h"
#include "chat/infomessagemanager.h"
#include "engine/account/useraccount.h"
#include "engine/core/ilocalcallmanager.h"
#include "engine/core/imycallmanager.h"
#include "engine/core/iremotesettings.h"
#include "engine/core/iremotesettingsmanager.h"
#include "engine/core/ivcardcache.h"
#include "engine/media/audiomanager.h"
#include "engine/remotecalls/operationresult.h"
#include "engine/remotecalls/requeststatus.h"
#include "engine/settings/settingsmanager.h"
#include "preferences/externalapplicationlauncher.h"
#include "views/attendantview.h"
#include "views/standardview.h"

// Hands the coordinator functions instead of pointers for what hangs on the account, so each use
// asks for the manager of that moment. The settings and the cards are plain pointers taken once,
// here. The call control function tests account_ itself and answers null while there is no
// account.
mdl::CallManager::Services DialcraftApp::CallManagerServices() {
    return mdl::CallManager::Services{
        .settings = settings_.get(),
        .localCalls = [this] { return GetLocalCallManager(); },
        .myCalls = [this] { return GetMyCallsManager(); },
        .callControl = [this] { return account_ ? account_->GetCallControlManager() : nullptr; },
        .remoteSettings = [this] { return CurrentRemoteSettings(); },
        .cards = GetZiruDerManager(),
        .notices = this};
}

// Needs account_, its local call manager and audio_ in place, as all three are dereferenced here.
// It has to run before CallListServices and CallWithServices, which call
// callManager_->GetCallOptions() without a check.
void DialcraftApp::CreateCallServices() {
    callManager_ = std::make_unique<mdl::CallManager>(CallManagerServices());
    muteResetter_ =
        std::make_unique<gui::MuteStateResetter>(*account_->GetLocalCallManager(), *audio_);
    // An account may have no remote call manager; ownDeviceCards_ then stays as it was. The answer
    // places are passed as a function, so the handler gets the list as provisioned when it asks,
    // not as it was at creation.
    if (mdl::IRemoteCallManager* remoteCalls = account_->GetRemoteCallManager()) {
        ownDeviceCards_ = std::make_unique<gui::RemotePersonalCallHandler>(
            *remoteCalls, GetZiruDerManager(), [this] { return AnswerPlaces(); });
    }
}

// Gathers what a call list and its rows need for one view. The managers, the call options and the
// user id are fixed at this moment, while the rest that can change during the list's life is
// passed as functions. Those functions capture this, so the application object has to outlive
// every list built from the result. account_ and callManager_ must be set before the call.
gui::CallListWindow::Services DialcraftApp::CallListServices(const gui::AbstractView& view) {
    // A view keeps its kind: another view builds its own list.
    const bool attendantView = dynamic_cast<const gui::AttendantView*>(&view) != nullptr;
    // Dereferenced below for GetAdHocConfChannel, so it must not be null here. The remote settings
    // manager, in contrast, may be missing and is tested.
    mdl::ILocalCallManager* localCalls = account_->GetLocalCallManager();
    mdl::IRemoteSettingsManager* remote = GetRemoteSettingsManager();
    // Read only for the user id of the remote rows, which is empty when nothing is provisioned
    // yet. The domain and the answer place labels are not taken from here but looked up through
    // remoteSettings at each use.
    const auto provisioned = remote ? remote->GetRemoteSettings() : nullptr;
    // The lambdas below capture this by value: a reference to the local would dangle once the
    // services are returned.
    const auto remoteSettings = [this] { return CurrentRemoteSettings(); };
    return gui::CallListWindow::Services{
        .localCalls = localCalls,
        .remoteCalls = account_->GetRemoteCallManager(),
        .myCalls = account_->GetMyCallsManager(),
        .sound = audio_.get(),
        .cards = GetZiruDerManager(),
        .makeContactSearch = MakeContactNumberSearch(),
        .localRows = {.alerts = alerts_.get(),
                      .localCalls = localCalls,
                      .appState = &account_->GetAppStateManager(),
                      .settings = settings_.get(),
                      .cards = GetZiruDerManager(),
                      .notices = this,
                      .callOptions = callManager_->GetCallOptions(),
                      .remoteSettings = remoteSettings,
                      .meet = localCalls->GetAdHocConfChannel(),
                      .remoteParty =
                          [this, remoteSettings] {
                              // Filled anew on each request, so the contact manager and the card
                              // cache are the ones the account has at that time.
                              gui::TargetInfoPanel::Services party;
                              party.contacts = account_->GetContactManager();
                              party.cache = account_->GetVcardCache();
                              party.http = account_.get();
                              party.account = account_.get();
                              party.serverAddress = [this] {
                                  return settings_->GetString(L"/server/address", L"");
                              };
                              party.domain = [remoteSettings] {
                                  const auto provisioned = remoteSettings();
                                  return provisioned ? provisioned->GetDomain(L"") : L"";
                              };
                              party.contactTicket = [this] { return ContactTicket(); };
                              party.remoteSettings = remoteSettings;
                              return party;
                          },
                      .applications = [this]() -> mdl::IExternalApplicationHelper* {
                          // Read when asked, so a launcher_ set after the list was built is still
                          // found. The result is null while there is none.
                          return launcher_.get();
                      },
                      .callInformation = CallInformationServices(),
                      .attendantView = [attendantView] { return attendantView; },
                      .registeredDevices = [this] { return RegisteredDevices(); },
                      .applicationName = applicationName_},
        .remoteRows = {.localCalls = localCalls,
                       .userId = provisioned ? provisioned->GetUserId(L"") : L"",
                       .callControlEnabled = [this] { return settings_->IsCallControlEnabled(); },
                       .registeredDevices = [this] { return RegisteredDevices(); },
                       .answerPlaceLabel =
                           [remoteSettings](const std::wstring& type) {
                               // Without provisioned settings each type gets an empty label.
                               const auto provisioned = remoteSettings();
                               return provisioned ? provisioned->GetAnswerPlaceLabel(type) : L"";
                           },
                       .createHttpChannel =
                           [this](const std::shared_ptr<mdl::IRemoteCallChannel>& call,
                                  const std::wstring& ctiCallId) {
                               // The manager is fetched again at the time of use. Without one the
                               // row receives an empty channel pointer and has to expect it.
                               mdl::IMyCallManager* myCalls = account_->GetMyCallsManager();
                               return myCalls ? myCalls->CreateHttpChannel(call, ctiCallId)
                                              : mdl::IMyCallManager::ChannelPtr();
                           }},
        .remoteSettings = remoteSettings};
}

// Ties the call rows' message commands to infoMessages_. The members are tested inside the
// lambdas, at the time of use, so the services may be built before the message manager exists.
gui::LocalCallListItem::Services::CallInformation DialcraftApp::CallInformationServices() {
    return {.offered =
                [this] {
                    // Each pointer is tested before it is used, from left to right. In the
                    // attendant queue but without infoMessages_, for example, the third test fails
                    // and the answer is false.
                    return viewServices_ && viewServices_->IsInAttendantQueue() && infoMessages_ &&
                           infoMessages_->IsAvailable();
                },
            .compose =
                [this](bool email, std::shared_ptr<mdl::Contact> recipient,
                       std::shared_ptr<mdl::ILocalCallChannel> call) {
                    // The command is dropped when there is no message manager. Otherwise the
                    // recipient and the call are moved on, as neither is needed here afterwards.
                    if (!infoMessages_) return;
                    if (email)
                        infoMessages_->ComposeEmailForCall(std::move(recipient), std::move(call));
                    else
                        infoMessages_->ComposeSmsForCall(std::move(recipient), std::move(call));
                },
            .contacts = [this] { return account_ ? account_->GetContactServices() : nullptr; }};
}

// account_ must be set. The result can still be null, so the callers here test it before use.
mdl::callcontrol::ICallControlManager* DialcraftApp::CallControl() const {
    return account_->GetCallControlManager();
}

// The places come from provisioning. Without it the list is empty, so a caller can walk the result
// without a special case.
std::vector<mdl::AnswerPlaceInfo> DialcraftApp::AnswerPlaces() {
    const auto provisioned = CurrentRemoteSettings();
    return provisioned ? provisioned->GetAnswerPlaces() : std::vector<mdl::AnswerPlaceInfo>{};
}

// An empty list can mean that there is no call control or that no device is registered; the result
// does not tell the two apart.
mdl::callcontrol::ICallControlManager::Devices DialcraftApp::RegisteredDevices() const {
    const auto* control = CallControl();
    return control ? control->GetRegisteredDeviceList()
                   : mdl::callcontrol::ICallControlManager::Devices{};
}

// callManager_ must exist already. The call options are taken once, whereas the answer places and
// the devices are functions, so the menu can ask for the current lists.
gui::CallControlStatusMenu::Services DialcraftApp::CallWithServices() {
    return gui::CallControlStatusMenu::Services{
        .settings = settings_.get(),
        .options = callManager_->GetCallOptions(),
        .answerPlaces = [this] { return AnswerPlaces(); },
        .registeredDevices = [this] { return RegisteredDevices(); },
        .selectDeviceType =
            [this](const std::wstring& type) {
                // Without a call control manager the choice has no effect.
                if (auto* manager = CallControl()) manager->SetSelectedDeviceType(type);
            }};
}

// Registers functions that build the panels later, on request. They capture this and read
// account_, callManager_, audio_ and viewServices_ only when they run, so those members have to be
// set before the first panel is built, not before this call.
void DialcraftApp::SetCallStripMakers() {
    gui::AbstractView::SetDialPadMaker([this](const wxWindow& view, std::function<void()> closed) {
        // Each request makes a new keypad and hands it out as a plain pointer; nothing here keeps
        // or deletes it.
        auto* keypad = new gui::DialPadView(
            {.settings = settings_.get(), .localCalls = account_->GetLocalCallManager()});
        keypad->ConnectSignal(closed);
        keypad->RestorePosition(view);
        return keypad;
    });
    gui::StandardView::SetStripMaker(
        gui::StandardView::Strip::Dial,
        [this](gui::AbstractView& view, gui::AbstractPanel& parent) -> wxWindow* {
            return new gui::DialControlPanel(
                &view, &parent, nullptr, {.account = account_.get(), .calls = callManager_.get()});
        });
    gui::StandardView::SetStripMaker(
        gui::StandardView::Strip::CallList,
        [this](gui::AbstractView& view, gui::AbstractPanel& parent) -> wxWindow* {
            // The services are made for the view being filled and not shared between views,
            // because the attendant flag inside them depends on that view.
            return new gui::CallListPanel(&view, &parent, CallListServices(view));
        });
    gui::StandardView::SetStripMaker(
        gui::StandardView::Strip::Audio,
        [this](gui::AbstractView& view, gui::AbstractPanel& parent) -> wxWindow* {
            auto* panel = new gui::AudioControlPanel(
                &parent, false,
                {.sound = audio_.get(),
                 .menu = CallWithServices(),
                 .connectSettingsUpdated =
                     [this](std::function<void()> slot) {
                         return viewServices_->ConnectRemoteSettingsUpdated(std::move(slot));
                     },
                 .connectDevicesAnswered =
                     [this](std::function<void()> slot) {
                         mdl::callcontrol::ICallControlManager* control = CallControl();
                         // An empty connection stands for "nothing to listen to": disconnecting it
                         // later does nothing, so the panel needs no special case.
                         if (control == nullptr) return boost::signals2::connection();
                         return control->ConnectGetRegisteredDevicesStatus(
                             [slot](mdl::callcontrol::RequestStatus status, const auto&) {
                                 // The device list in the signal is ignored, since slot takes no
                                 // arguments. It runs only for the Finished status; other states
                                 // of a request leave the panel alone.
                                 if (status == mdl::callcontrol::RequestStatus::Finished) slot();
                             });
                     }});
            // The panel goes before the view does.
            panel->ConnectSignal([&view] { view.OnAudioPanelChanged(); });
            return panel;
        });
}
