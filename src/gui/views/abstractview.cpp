/*
 * Runs the frame shared by the program's views: it builds the menus, the tool bar and the key
 * bindings and keeps them in step with the account, the calls and the remote settings. Initialise
 * subscribes to the services, and the handlers it connects work out enabled states, ticks and
 * labels afresh from what Services() reports. User commands arrive through the event table and
 * either go to the services or leave as signals for the pages that listen. The options of the next
 * call live in the services' CallOptions, which the menus read and write. Menu bar and tool bar
 * are made after construction, so the update methods check for missing menus, and both creators
 * finish by replaying the last account event.
 */
#include "views/abstractview.h"

#include <algorithm>
#include <iterator>

#include <boost/format.hpp>

#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/statline.h>
#include <wx/sysopt.h>
#include <wx/toolbar.h>
#include <wx/toplevel.h>
#include <wx/utils.h>

#include "desktop/browserlauncher.h"
#include "desktop/windowgeometry.h"
#include "engine/core/ilocalcallchannel.h"
#include "engine/core/ilocalcallmanager.h"
#include "engine/core/iremotesettings.h"
#include "engine/core/settingschangeset.h"
#include "engine/core/useraccountevent.h"
#include "engine/settings/iappsettingsmanager.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/urlquery.h"
#include "platform/asyncexec.h"
#include "presence/placeholderdomain.h"
#include "presence/zirudermanager.h"
#include "toolkit/abstractpanel.h"
#include "toolkit/guiservices.h"
#include "toolkit/iresourceloader2.h"
#include "toolkit/keyboardtoolbar.h"
#include "toolkit/notificationwindow.h"
#include "toolkit/userattention.h"
#include "toolkit/windowfreezer.h"
#include "views/acceleratorhelper.h"
#include "views/applicationdatarefresherfsm.h"
#include "views/calloptions.h"
#include "views/iwidgettabmanager.h"
#include "views/menuids.h"
#include "views/menukeyboardhelper.h"
#include "views/standardziruderhandler.h"
#include "views/tabcontrol.h"

namespace gui {

namespace {

using namespace menuid;

orlisk::LogChannel g_viewChannel(L"gui");

// Handed to the timer that RequestUserAttention sets up to end a flashing.
constexpr int kFlashMs = 2000;
// Both ends of an id range are usable, hence the added 1: a range from 100 to 109 would hold 10
// roles. Lists longer than this are cut off.
constexpr int kMaxRoles = kRoleLast - kRoleFirst + 1;
constexpr int kMaxCallWith = kCallWithLast - kCallWithFirst + 1;
// Stands in for a provisioned SIP domain that is missing; no server answers to it.

IViewServices& Services() { return *GetViewServices(); }

// Translates at the moment of the call, so a table can hold plain English text, as the tool table
// in CreateToolBar does, and have it translated when it is put to use.
const wxString T(const char* text) { return wxGetTranslation(text); }

// Pairs a menu command with the operation that callOperation_ announces for it.
struct Call {
    int id;
    MenuCallOperation operation;
};

// Used in two places: OnCommand turns an id into its operation here, and UpdateCallCommands
// enables exactly these ids while there is a call. A new row therefore gets both, but its id must
// also lie in a range of the event table that leads to OnCommand.
constexpr Call kCallCommands[] = {
    {kAnswer, MenuCallOperation::kAnswer},
    {kHangup, MenuCallOperation::kHangup},
    {kTransfer, MenuCallOperation::kTransfer},
    {kTransferBypass, MenuCallOperation::kTransferBypassDiversion},
    {kHold, MenuCallOperation::kHoldResume},
    {kPark, MenuCallOperation::kPark},
    {kRequeue, MenuCallOperation::kRequeue},
};

// The same pairing for attendantOperation_.
struct Attendant {
    int id;
    MenuAttendantOperation operation;
};

// Unlike the call commands, these follow the sign-in alone: OnUserAccountEvent enables them
// without asking whether there is a call.
constexpr Attendant kAttendantCommands[] = {
    {kBlindTransfer, MenuAttendantOperation::kBlindTransfer},
    {kAttendedTransfer, MenuAttendantOperation::kAttendedTransfer},
    {kSendSms, MenuAttendantOperation::kSendSms},
    {kStartChat, MenuAttendantOperation::kStartChat},
    {kCallsUp, MenuAttendantOperation::kCallsUp},
    {kCallsDown, MenuAttendantOperation::kCallsDown},
    {kContactsUp, MenuAttendantOperation::kContactsUp},
    {kContactsDown, MenuAttendantOperation::kContactsDown},
};

// The Call menu's options of the next call, which need a registered account.
constexpr int kNextCallItems[] = {kBypassNextCall, kIntrude, kCallAs};
// The commands whose enabled state comes from IsToolEnabled, both for the buttons in
// UpdateToolBarTools and for the menu items in OnUpdateUi. An id listed here without a case in
// IsToolEnabled would stay disabled, since its default is false.
constexpr int kTools[] = {kMyHome,       kMyProfile,   kInbox,         kAddContact,
                          kScheduleMeet, kCallRouting, kFuturePresence};

// A default shortcut: the name under which the accelerator helper knows it, the wxACCEL modifiers
// (0 for a bare key), the key and the command it sends.
struct Binding {
    const wchar_t* name;
    int flags;
    int keyCode;
    int commandId;
};

// Starting values handed to AcceleratorHelper together with the path of the key bindings file. The
// commands run through the same ids as the menu items, so a shortcut and its menu entry end in the
// same handler.
constexpr Binding kDefaultBindings[] = {
    {L"file-exit", wxACCEL_ALT, 'X', kExit},
    {L"view-dialfield", wxACCEL_CTRL, 'F', kGoToInput},
    {L"view-calllist", wxACCEL_CTRL, 'D', kGoToCalls},
    {L"view-contactlist", wxACCEL_CTRL, 'B', kGoToContacts},
    {L"call-answer", wxACCEL_CTRL, 'A', kAnswer},
    {L"call-hangup", wxACCEL_CTRL, 'H', kHangup},
    {L"call-transfer", wxACCEL_CTRL, 'T', kTransfer},
    {L"call-hold", wxACCEL_CTRL, 'P', kHold},
    {L"call-park", wxACCEL_CTRL, 'K', kPark},
    {L"call-requeue", wxACCEL_CTRL, 'L', kRequeue},
    {L"attendant-blind-transfer", 0, WXK_NUMPAD_MULTIPLY, kBlindTransfer},
    {L"attendant-consultative-transfer", 0, WXK_NUMPAD_SUBTRACT, kAttendedTransfer},
    {L"attendant-send-sms", 0, WXK_F2, kSendSms},
    {L"attendant-send-im", 0, WXK_F3, kStartChat},
    {L"attendant-calls-up", 0, WXK_HOME, kCallsUp},
    {L"attendant-calls-down", 0, WXK_END, kCallsDown},
    {L"attendant-contacts-up", 0, WXK_PAGEUP, kContactsUp},
    {L"attendant-contacts-down", 0, WXK_PAGEDOWN, kContactsDown},
    {L"help-contents", 0, WXK_F1, kHelp},
};
// Kept out of the table because its menu item exists only when the diversion bypass is switched
// on; CreateKeyBindings adds it under the same condition as BuildCallMenu adds the item.
constexpr Binding kBypassBinding = {L"call-transfer-diversion-bypass", wxACCEL_CTRL, 'R',
                                    kTransferBypass};

// Off when the setting is absent. Asked while the Call menu and the key bindings are built, so a
// change shows the next time they are built.
bool TransferBypassEnabled() {
    return Services().GetSettingsManager().GetBool(L"/configuration/transferDiversionBypass",
                                                   false);
}

// Decides on the My profile command in three places that must agree: the Tools menu, the tool bar
// and IsToolEnabled.
bool DirectoryFields() {
    return Services().GetSettingsManager().GetBool(L"/configuration/directoryFields", false);
}

// Takes the first item away until none is left, so no index goes stale as the menu shrinks.
// Destroy also deletes the item, where Remove would hand it back to the caller.
void ClearMenu(wxMenu* menu) {
    while (menu->GetMenuItemCount() > 0) menu->Destroy(menu->FindItemByPosition(0));
}

}  // namespace

// The range rows rest on the numeric order of the ids: an id inserted between two ends is routed
// to that handler without a row of its own. A handler that doesn't know an id must call Skip, or
// the event ends there and the application object does not get to see it.
wxBEGIN_EVENT_TABLE(AbstractView, wxFrame)
    EVT_CLOSE(AbstractView::OnClose)
    EVT_ACTIVATE(AbstractView::OnActivate)
    EVT_MENU(kPreferences, AbstractView::OnCommand)
    EVT_MENU_RANGE(kAddContact, kMyProfile, AbstractView::OnCommand)
    EVT_MENU_RANGE(kGoToInput, kGoToContacts, AbstractView::OnCommand)
    EVT_MENU_RANGE(kOverrideNightmode, kCallsDown, AbstractView::OnCommand)
    EVT_MENU_RANGE(kEmailListed, kSmsListed, AbstractView::OnCommand)
    EVT_MENU_RANGE(kBypassNextCall, kIntrude, AbstractView::OnCommand)
    EVT_MENU(kRole, AbstractView::OnRoleCommand)
    EVT_MENU_RANGE(kRoleFirst, kRoleRoutedLast, AbstractView::OnRoleCommand)
    EVT_MENU_RANGE(kCallAsFirst, kCallAsRoutedLast, AbstractView::OnCallAsCommand)
    EVT_MENU_RANGE(kCallWithFirst, kCallWithLast, AbstractView::OnCallWithCommand)
    EVT_MENU(kDialPad, AbstractView::OnDialPadCommand)
    EVT_BUTTON(kDialPad, AbstractView::OnDialPadCommand)
    EVT_UPDATE_UI_RANGE(kAddContact, kMyProfile, AbstractView::OnUpdateUi)
    EVT_UPDATE_UI(kOverrideNightmode, AbstractView::OnUpdateUi)
    EVT_UPDATE_UI_RANGE(kBypassNextCall, kCallWithLast, AbstractView::OnUpdateUi)
    EVT_UPDATE_UI(kRole, AbstractView::OnUpdateUi)
    EVT_UPDATE_UI_RANGE(kRoleFirst, kRoleRoutedLast, AbstractView::OnUpdateUi)
    EVT_MENU_RANGE(kStandardView, kPremiumAttendantView, AbstractView::OnViewCommand)
wxEND_EVENT_TABLE()

AbstractView::AbstractView(wxWindow* parent, int orientation, int growth, bool attendantMenu)
    : wxFrame(parent, wxID_ANY, Services().GetApplicationName(), wxDefaultPosition, wxDefaultSize,
              wxDEFAULT_FRAME_STYLE, "frame"),
      attendantMenuWanted_(attendantMenu) {
    // A view without a parent counts as top level. As this runs inside the constructor, virtual
    // calls made from Initialise reach this class's versions, not those of a derived view.
    Initialise(orientation, growth, parent == nullptr);
}

// The order of the steps matters: what reacts to events goes first, while the panels and menus it
// could touch still exist. Child windows are left to wxWidgets, which deletes them with the frame.
AbstractView::~AbstractView() {
    // First, so that nothing of the teardown reaches it.
    refresher_.reset();
    // While the card panels are still there to let the cards go.
    cards_.reset();
    remoteCallSound_.reset();
    flashTimer_.reset();
    // The slots behind these connections capture `this`, so none of them may be called once the
    // view is gone.
    connections_.clear();
    // The pad is a window of its own. The pointer is null if the pad has already reported its
    // closing, so a pad that is gone is not closed twice.
    if (dialPad_ != nullptr) dialPad_->Close(false);
}

// Sets up what a view needs before its menus exist: the sizer and content panel, the data
// refresher, the subscriptions and the starting device. A view with a parent gets no card handler,
// and its refresher is disabled.
void AbstractView::Initialise(int orientation, int growth, bool topLevel) {
    SetWindowStyle(wxDEFAULT_FRAME_STYLE & ~wxCLIP_CHILDREN);
    SetAutoLayout(true);
    frameSizer_ = new wxBoxSizer(orientation);
    // The frame owns the sizer from here on; `true` makes it delete one set earlier.
    SetSizer(frameSizer_, true);
    attention_ = std::make_unique<UserAttention>(this);
    try {
        // A missing icon is logged and otherwise ignored, as the window can be used without it.
        SetIcons(GetResourceLoader().GetIconBundle(L"App.ico", wxBITMAP_TYPE_ICO));
    } catch (const std::exception&) {
        ORLISK_LOG(g_viewChannel, orlisk::sev::error)
            << L"AbstractView LoadIcon/LoadIconBundle failed";
    }
    // A child of this frame, so wxWidgets deletes it; content_ must not be deleted by hand.
    content_ = new AbstractPanel(this, frameSizer_, orientation, growth);

    IViewServices& services = Services();
    // Must exist before the subscriptions below, whose slots post to it without a null check, and
    // be started before the first event is posted.
    refresher_ = std::make_unique<ApplicationDataRefresherFsm>(services);
    refresher_->Start();
    if (topLevel) {
        cards_ =
            std::make_unique<StandardZiruDerHandler>(*this, mdl::ZiruDerManager::OfApplication());
        refresher_->Post(EvDeactivated());
        // The account may have registered before this view was made, for instance when the user
        // switches views. No event will come for that, so the present state is posted as if it had
        // just arrived.
        if (services.IsRegistered())
            refresher_->Post(EvSignedIn());
        else
            refresher_->Post(EvSignedOut());
    } else {
        refresher_->Post(EvDisable());
    }
    connections_.push_back(
        services.ConnectAccountEvent([this](std::shared_ptr<mdl::UserAccountEvent> event) {
            // Anything but kRegistered counts as signed out, a null event included. The refresher
            // is told before the menus are brought up to date.
            if (event != nullptr && event->type == mdl::UserAccountEvent::kRegistered)
                refresher_->Post(EvSignedIn());
            else
                refresher_->Post(EvSignedOut());
            OnUserAccountEvent(event);
        }));
    connections_.push_back(
        services.ConnectRoleChanged([this](const std::wstring&) { UpdateCallAsMenu(); }));
    connections_.push_back(services.ConnectFeaturesChanged([this] { OnFeaturesChanged(); }));
    connections_.push_back(
        services.ConnectRemoteSettingsUpdated([this] { OnRemoteSettingsUpdated(); }));

    // These two fetch the starting values, since their signals report later changes only. Both end
    // in UpdateHighlight, which acts on the combination of the two.
    OnShowExtSearchChanged();
    OnQueuesChanged();
    connections_.push_back(services.GetSettingsManager().ConnectSettingChanged(
        L"/general/show-ext-search", [this] { OnShowExtSearchChanged(); }));
    connections_.push_back(services.ConnectQueuesChanged([this] { OnQueuesChanged(); }));
    connections_.push_back(services.ConnectCallOptionsReset([this] { UpdateCallAsMenu(); }));
    connections_.push_back(services.ConnectRemoteCallCreated([this] { OnRemoteCallCreated(); }));
    connections_.push_back(services.ConnectRemoteCallRemoved([this] { OnRemoteCallRemoved(); }));
    // Without a local call manager there is nothing to subscribe to; the call commands then follow
    // the remote calls alone.
    if (mdl::ILocalCallManager* calls = services.GetLocalCallManager()) {
        // Uses the registration as it stands when the call comes or goes, not as it was when the
        // slot was connected.
        connections_.push_back(calls->ConnectCallCreated(
            [this](const auto&) { UpdateCallCommands(Services().IsRegistered()); }));
        connections_.push_back(calls->ConnectCallTerminated(
            [this](const auto&) { UpdateCallCommands(Services().IsRegistered()); }));
    }
    // The settings that decide what Add contact and Inbox open.
    for (const wchar_t* key : {L"/configuration/personalcontactapi", L"/configuration/logapi2"})
        connections_.push_back(services.GetSettingsManager().ConnectSettingChanged(
            key, [this] { UpdateToolBarTools(); }));

    // Brings the stored answer place and the device of the call options to the same value. On a
    // first start nothing is stored, so "soft" goes into both; with a stored place only the
    // options change.
    mdl::IAppSettingsManager& settings = services.GetSettingsManager();
    const std::wstring place = settings.GetAnswerPlaceType();
    if (place.empty()) {
        services.GetCallOptions().device = L"soft";
        settings.SetAnswerPlaceType(L"soft");
    } else {
        services.GetCallOptions().device = place;
    }
}

// ---- Menus -------------------------------------------------------------------------------

void AbstractView::CreateMenuBar() {
    // Builds the menu bar in three stages: the fixed items, then the parts that depend on settings
    // and roles, then the enabled states. The later stages look items up by id, so the items must
    // have been added by then.
    auto* tools = new wxMenu;
    auto* file = new wxMenu;
    file->Append(kExit, T("E&xit"), T("Exits the application"));
    menuBar_ = new wxMenuBar;
    menuBar_->Append(file, T("&File"));
    menuBar_->Append(tools, T("&Tools"));
    SetMenuBar(menuBar_);
    BuildToolsMenu(tools);

    viewMenu_ = new wxMenu;
    // The view choices go above this separator: UpdateViewMenu inserts them at position 0.
    viewMenu_->AppendSeparator();
    viewMenu_->Append(kGoToInput, T("Go to &Input field"),
                      T("Move focus to the Input/Search field"));
    viewMenu_->Append(kGoToCalls, T("Go to &Calls"), T("Move focus to the Active Calls list"));
    viewMenu_->Append(kGoToContacts, T("Go to C&ontacts"), T("Move focus to the Contact list"));
    menuBar_->Append(viewMenu_, T("&View"));
    menuBar_->Append(BuildCallMenu(), T("&Call"));
    // The Attendant menu is left out for views that did not ask for it. Enable() passes over ids
    // that are in no menu, so the code that switches the attendant commands need not know.
    if (attendantMenuWanted_) menuBar_->Append(BuildAttendantMenu(), T("A&ttendant"));
    menuBar_->Append(BuildServicesMenu(), T("&Services"));
    menuBar_->Append(BuildHelpMenu(), T("&Help"));

    UpdateViewMenu();
    RebuildDynamicMenus();
    CreateKeyBindings();
    // Replays the last account event, so a menu bar built long after the sign-in starts with the
    // right items enabled instead of waiting for the next event.
    OnUserAccountEvent(Services().GetLastAccountEvent());
}

// The settings are read once, while the menu is built, to decide which optional items exist.
// Whether an existing item can be chosen is a separate question, which OnUpdateUi answers as the
// state changes.
void AbstractView::BuildToolsMenu(wxMenu* tools) {
    mdl::IAppSettingsManager& settings = Services().GetSettingsManager();
    tools->Append(kMyHome, T("&My home..."), T("Opens your personal homepage"));
    if (DirectoryFields())
        tools->Append(kMyProfile, T("&My profile..."), T("Opens your profile homepage"));
    tools->AppendSeparator();
    tools->Append(kAddContact, T("&Add contact..."), T("Adds an external contact"));
    tools->Append(kScheduleMeet, T("Schedule Meet..."), T("Opens the meet booking page"));
    tools->Append(kInbox, T("&Inbox..."), T("Opens your inbox"));
    tools->Append(kCallRouting, T("Call &routing..."), T("Used for setting call routing rules"));
    if (settings.GetPresenceApi(false))
        tools->Append(kFuturePresence, T("Future presence..."),
                      T("Used for future presence events changes"));
    if (settings.GetAvailabilityOverride(false))
        tools->Append(kActivityDiversion, T("Activity diversion..."),
                      T("Used for mapping call diversions to activities"));
    tools->AppendSeparator();
    tools->Append(kPreferences, T("&Options..."), T("Change settings for the application"));
}

wxMenu* AbstractView::BuildCallMenu() {
    // Returns the menu for the menu bar to own; callMenu_ stays as a plain pointer for later
    // updates. The same holds for the other build methods that keep their menu in a member.
    callMenu_ = new wxMenu;
    callMenu_->Append(kAnswer, T("&Answer"), T("Answer the selected/active call"));
    callMenu_->Append(kHangup, T("&Hangup"), T("Hangup the selected/active call"));
    callMenu_->Append(kTransfer, T("&Start transfer"),
                      T("Start transferring the selected/active call"));
    if (TransferBypassEnabled())
        callMenu_->Append(
            kTransferBypass, T("Start transfer, b&ypass diversion rules"),
            T("Start transferring the selected/active call, bypassing any diversions"));
    callMenu_->Append(kHold, T("&Hold/Resume"), T("Hold/Resume the selected/active call"));
    callMenu_->Append(kPark, T("Park"), T("Park the selected/active call"));
    callMenu_->Append(kRequeue, T("Re-queue"), T("Put back the selected/active call in queue"));
    callMenu_->AppendSeparator();
    callMenu_->AppendCheckItem(
        kBypassNextCall, T("Bypass diversion rules for next call"),
        T("Force next call to bypass diversion rules set by the called party"));
    callMenu_->AppendCheckItem(
        kIntrude, T("Intrude ongoing call"),
        T("Used for making sure that the user can be reached even if he is in a call"));
    // Both submenus start empty. RebuildDynamicMenus fills them, and does so again whenever the
    // remote settings change.
    callAsMenu_ = new wxMenu;
    callWithMenu_ = new wxMenu;
    callMenu_->Append(kCallAs, T("Call As"), callAsMenu_);
    callMenu_->Append(kCallWith, T("Call With"), callWithMenu_);
    return callMenu_;
}

wxMenu* AbstractView::BuildAttendantMenu() {
    // The entries match kAttendantCommands one for one: an item added here without a row there
    // would be neither enabled by the sign-in nor turned into an operation.
    attendantMenu_ = new wxMenu;
    attendantMenu_->Append(kBlindTransfer, T("Blind transfer"),
                           T("Transfer the selected call to a number/contact"));
    attendantMenu_->Append(kAttendedTransfer, T("Attended transfer"),
                           T("Transfer one call to another call"));
    attendantMenu_->AppendSeparator();
    attendantMenu_->Append(kSendSms, T("Send &SMS"), T("Send SMS to the focused contact"));
    attendantMenu_->Append(kStartChat, T("Start &Chat"), T("Send Chat to the focused contact"));
    attendantMenu_->AppendSeparator();
    attendantMenu_->Append(kCallsUp, T("Navigate Calls Up"), T("Move the focus up among Calls"));
    attendantMenu_->Append(kCallsDown, T("Navigate Calls Down"),
                           T("Move the focus down among Calls"));
    attendantMenu_->Append(kContactsUp, T("Navigate Contacts Up"),
                           T("Move the focus up among Contacts"));
    attendantMenu_->Append(kContactsDown, T("Navigate Contacts Down"),
                           T("Move the focus down among Contacts"));
    return attendantMenu_;
}

wxMenu* AbstractView::BuildServicesMenu() {
    servicesMenu_ = new wxMenu;
    servicesMenu_->Append(kOverrideNightmode, T("Override &nightmode..."),
                          T("Open settings for overriding nightmode"));
    servicesMenu_->AppendSeparator();
    auto* listed = new wxMenu;
    listed->Append(kEmailListed, T("Email"));
    listed->Append(kSmsListed, T("SMS"));
    servicesMenu_->Append(wxID_ANY, T("Send message to listed contacts"), listed,
                          T("Send a message to all contacts listed in the contacts list"));
    // Filled by RebuildDynamicMenus. The item is kept besides the menu because the sign-in enables
    // it as a whole, and OnUpdateUi leaves the ticks alone while it is disabled.
    roleMenu_ = new wxMenu;
    roleItem_ = servicesMenu_->Append(kRole, T("&Role"), roleMenu_);
    return servicesMenu_;
}

wxMenu* AbstractView::BuildHelpMenu() {
    // About and Help take positions 0 and 1. UpdateHelpLinks counts on that when it inserts its
    // links at position 2, ahead of Diagnostics.
    helpMenu_ = new wxMenu;
    helpMenu_->Append(kAbout, T("&About"), T("About the application"));
    helpItem_ = helpMenu_->Append(kHelp, T("H&elp"), T("Open Help"));
    auto* diagnostics = new wxMenu;
    collectDiagnostics_ =
        diagnostics->AppendCheckItem(kCollectDiagnostics, T("Collect diagnostics"));
    emailDiagnostics_ = diagnostics->Append(kEmailDiagnostics, T("Email collected diagnostics"));
    // A rebuilt window shows the switch as it stands.
    SetDiagnosticsCollecting(Services().GetSettingsManager().GetDebugLogsEnabled());
    helpMenu_->AppendSubMenu(diagnostics, T("Diagnostics"));
    return helpMenu_;
}

// Gathers the default shortcuts and hands them to the helper with the path of key_bindings.dat in
// the settings folder. The bypass shortcut joins only when its menu item exists.
void AbstractView::CreateKeyBindings() {
    std::vector<KeyBinding> defaults;
    for (const Binding& binding : kDefaultBindings)
        defaults.push_back({binding.name, L"", binding.flags, binding.keyCode, binding.commandId});
    if (TransferBypassEnabled())
        defaults.push_back({kBypassBinding.name, L"", kBypassBinding.flags, kBypassBinding.keyCode,
                            kBypassBinding.commandId});
    const std::filesystem::path file =
        Services().GetSettingsManager().GetSettingsFolder(true) / "key_bindings.dat";
    accelerators_ = std::make_unique<AcceleratorHelper>(*this, file, std::move(defaults));
}

// Rebuilds the view choices at the top of the View menu; run when the menu bar is made and again
// when the features change. The old items go first, or a second run would add them twice.
void AbstractView::UpdateViewMenu() {
    if (viewMenu_ == nullptr) return;
    for (const int id : {kStandardView, kAttendantView, kAcdView, kPremiumAttendantView}) {
        if (viewMenu_->FindItem(id) != nullptr) viewMenu_->Destroy(id);
    }
    const std::set<int> allowed = Services().GetAvailableViews();
    // Each insertion at position 0 pushes the earlier ones down, so the code runs from the bottom
    // item to the top one. With views 0 and 2 allowed the menu reads Standard, Premium Attendant,
    // ACD. Standard is offered whatever the set holds.
    if (allowed.contains(0))
        viewMenu_->InsertCheckItem(0, kAcdView, T("A&CD Agent view"),
                                   T("Changes the application to run in ACD mode"));
    if (allowed.contains(1))
        viewMenu_->InsertCheckItem(0, kAttendantView, T("&Attendant view"),
                                   T("Changes the application to run in Attendant mode"));
    if (allowed.contains(2))
        viewMenu_->InsertCheckItem(0, kPremiumAttendantView, T("&Premium Attendant view"),
                                   T("Changes the application to run in Premium Attendant mode"));
    viewMenu_->InsertCheckItem(0, kStandardView, T("&Standard view"),
                               T("Changes the application to run in Standard mode"));
    // The items are new and unticked, so the tick of the current view has to be set again.
    CheckViewMenuItem();
}

void AbstractView::RebuildDynamicMenus() {
    // Remote settings can arrive before the menu bar has been made. CreateMenuBar calls this
    // method itself, so nothing is lost by leaving.
    if (roleMenu_ == nullptr) return;
    const auto remote = Services().GetRemoteSettings();
    ClearMenu(roleMenu_);
    // Ids are given out in list order, and OnRoleCommand gets the role back as the id minus
    // kRoleFirst: the third role has kRoleFirst + 2 and index 2. Sorting or skipping entries here
    // would make a command choose another role.
    int id = kRoleFirst;
    for (const mdl::RoleInfo& role : remote->GetRoles()) {
        if (id > kRoleLast) break;
        roleMenu_->AppendCheckItem(id++, role.name);
    }
    ClearMenu(callAsMenu_);
    id = kCallAsFirst;
    for (const auto& [roleId, name] : Services().GetPresenceRoles()) {
        if (id > kCallAsLast) break;
        callAsMenu_->AppendCheckItem(id++, name);
    }
    UpdateCallAsMenu();
    // Only the routed range may carry answer places: an id past it would reach other commands.
    ClearMenu(callWithMenu_);
    id = kCallWithFirst;
    for (const mdl::AnswerPlaceInfo& place : remote->GetAnswerPlaces()) {
        if (id > kCallWithLast) break;
        callWithMenu_->AppendCheckItem(id++, place.label);
    }
    // The new items carry no ticks yet; this sets them and the label from the current device.
    UpdateCallWithMenu();
    if (menuBar_ != nullptr)
        Enable(kCallRouting, !remote->GetCallRoutingUrl().empty() && Services().IsRegistered());
}

// Ticks the role the next call is made as and names it in the submenu's label. A role picked for
// calls wins; without one the presence role applies.
void AbstractView::UpdateCallAsMenu() {
    if (callMenu_ == nullptr) return;
    IViewServices& services = Services();
    // Put back first, so that the label of an earlier choice does not linger when no role matches.
    callMenu_->SetLabel(kCallAs, T("Call As"));
    std::wstring role = services.GetCallOptions().role;
    if (role.empty()) role = services.GetPresenceRole();
    const auto roles = services.GetPresenceRoles();
    // The position in this list has to match the one RebuildDynamicMenus gave out. An item may be
    // missing when the roles have grown since the last rebuild, hence the null check.
    for (size_t i = 0; i < roles.size() && i < static_cast<size_t>(kMaxRoles); ++i) {
        wxMenuItem* item = callMenu_->FindItem(kCallAsFirst + static_cast<int>(i));
        if (item == nullptr) continue;
        const bool chosen = roles[i].first == role;
        // The loop goes on after a match, because the items behind it may still carry the tick of
        // an earlier choice.
        item->Check(chosen);
        if (chosen)
            callMenu_->SetLabel(
                kCallAs,
                (boost::wformat(T("Calling as %1% role").ToStdWstring()) % roles[i].second).str());
    }
}

// Does for the answer places what UpdateCallAsMenu does for the roles, comparing each place's type
// with the device in the call options.
void AbstractView::UpdateCallWithMenu() {
    if (callMenu_ == nullptr) return;
    IViewServices& services = Services();
    // Under call control the choice is not the user's: the submenu is disabled and relabelled, and
    // the ticks stay as they were. Once call control is off, the next run restores label, state
    // and ticks.
    if (services.GetSettingsManager().IsCallControlEnabled()) {
        callMenu_->SetLabel(kCallWith, T("Call Using Call Control"));
        callMenu_->Enable(kCallWith, false);
        return;
    }
    callMenu_->SetLabel(kCallWith, T("Call With"));
    callMenu_->Enable(kCallWith, services.IsRegistered());
    const auto places = services.GetRemoteSettings()->GetAnswerPlaces();
    const std::wstring& device = services.GetCallOptions().device;
    for (size_t i = 0; i < places.size() && i < static_cast<size_t>(kMaxCallWith); ++i) {
        wxMenuItem* item = callMenu_->FindItem(kCallWithFirst + static_cast<int>(i));
        if (item == nullptr) continue;
        const bool chosen = places[i].type == device;
        item->Check(chosen);
        if (chosen)
            callMenu_->SetLabel(
                kCallWith,
                (boost::wformat(T("Calling with %1%").ToStdWstring()) % places[i].label).str());
    }
}

// Adds or removes the privacy and legal links as their addresses come and go. An item already in
// its right state is left alone, so repeated updates do not duplicate it.
void AbstractView::UpdateHelpLinks() {
    if (helpMenu_ == nullptr) return;
    const auto remote = Services().GetRemoteSettings();
    bool privacyAdded = false;
    if (remote->GetPrivacyUrl().empty()) {
        if (helpMenu_->FindItem(kPrivacy) != nullptr) helpMenu_->Destroy(kPrivacy);
    } else if (helpMenu_->FindItem(kPrivacy) == nullptr) {
        helpMenu_->Insert(2, kPrivacy, T("Privacy policy"), T("Show privacy policy"));
        privacyAdded = true;
    }
    if (remote->GetLegalUrl().empty()) {
        if (helpMenu_->FindItem(kLegal) != nullptr) helpMenu_->Destroy(kLegal);
    } else if (helpMenu_->FindItem(kLegal) == nullptr) {
        // Position 2 follows About and Help. If the privacy link has just taken it, the legal link
        // goes to 3, so two links added together come out as privacy, then legal.
        helpMenu_->Insert(privacyAdded ? 3 : 2, kLegal, T("Legal information"),
                          T("Show legal information"));
    }
}

// Diagnostics can be emailed only while collecting is on. The null checks allow a call before the
// Help menu exists.
void AbstractView::SetDiagnosticsCollecting(bool collecting) {
    if (collectDiagnostics_ != nullptr) collectDiagnostics_->Check(collecting);
    if (emailDiagnostics_ != nullptr) emailDiagnostics_->Enable(collecting);
}

// wxFrame::CreateToolBar calls this hook to make the bar; it is how the frame ends up with a
// KeyboardToolBar instead of a plain one.
wxToolBar* AbstractView::OnCreateToolBar(long style, wxWindowID id, const wxString& name) {
    return new KeyboardToolBar(this, id, style, name);
}

wxToolBar* AbstractView::CreateToolBar(long, wxWindowID, const wxString&) {
    // Keeps wxWidgets on Windows from mapping the bitmaps' colours to the system's, which would
    // alter the PNG images. It has to be set before the tools are added. The arguments of this
    // override are ignored; style and name are fixed.
    wxSystemOptions::SetOption("msw.remap", 0);
    wxToolBar* toolbar = wxFrame::CreateToolBar(wxTB_FLAT | wxTB_NODIVIDER, wxID_ANY, "toolbar");
    IResourceLoader2& loader = GetResourceLoader();
    // The home image sets the size for the whole bar, so the other images are expected to match
    // it.
    toolbar->SetToolBitmapSize(
        loader.GetBitmap(L"tb_home.png", wxBITMAP_TYPE_PNG).GetLogicalSize());
    struct Tool {
        int id;
        const char* label;
        const char* tip;
        const wchar_t* image;
        const wchar_t* disabled;
        bool shown;
    };
    mdl::IAppSettingsManager& settings = Services().GetSettingsManager();
    const Tool tools[] = {
        {kMyHome, "Open My home", "Open My home", L"tb_home.png", L"tb_home_d.png", true},
        {kMyProfile, "Open My profile", "Open My profile", L"tb_profile.png", L"tb_profile_d.png",
         DirectoryFields()},
        {kInbox, "Open Inbox", "Open Inbox", L"tb_inbox.png", L"tb_inbox_d.png", true},
        {kAddContact, "Add contact", "Add a contact", L"tb_contact.png", L"tb_contact_d.png", true},
        {kScheduleMeet, "Schedule Meet", "Schedule Meet", L"tb_meets.png", L"tb_meets_d.png", true},
        {kCallRouting, "Open Call routing", "Open Call routing", L"tb_routing.png",
         L"tb_routing_d.png", true},
        {kFuturePresence, "Future presence", "Future presence", L"top-calendar_n.png",
         L"top-calendar_d.png", settings.GetPresenceApi(false)},
    };
    // A tool that is not shown is left out altogether. UpdateToolBarTools therefore looks for each
    // tool before it enables it.
    for (const Tool& tool : tools) {
        if (!tool.shown) continue;
        toolbar->AddTool(tool.id, T(tool.label), loader.GetBitmap(tool.image, wxBITMAP_TYPE_PNG),
                         loader.GetBitmap(tool.disabled, wxBITMAP_TYPE_PNG), wxITEM_NORMAL,
                         T(tool.tip));
    }
    // Tools added to a wxToolBar appear only after Realize, so it must follow the last AddTool.
    toolbar->Realize();
    // Gives the new buttons their enabled state; without it they would all look usable until the
    // next account event.
    OnUserAccountEvent(Services().GetLastAccountEvent());
    return toolbar;
}

// ---- Account and service events ----------------------------------------------------------

void AbstractView::Enable(int id, bool enable) {
    // Optional items may not exist, and wxMenuBar::Enable asserts on an unknown id. The look-up
    // makes a call for such an item, or one before the menu bar is made, do nothing.
    if (menuBar_ != nullptr && menuBar_->FindItem(id) != nullptr) menuBar_->Enable(id, enable);
}

// Each rule asks for what the command's handler opens, so that a command is never offered that
// would do nothing.
bool AbstractView::IsToolEnabled(int id) const {
    IViewServices& services = Services();
    // Nothing in the tool set works without a registered account, so this comes before the rules
    // for single commands.
    if (!services.IsRegistered()) return false;
    const auto remote = services.GetRemoteSettings();
    mdl::IAppSettingsManager& settings = services.GetSettingsManager();
    switch (id) {
        case kAddContact:
            // Either way of doing it is enough: OnCommand opens the built-in editor when the
            // contact API is on and the web page otherwise. With the API off and no address, the
            // command is disabled.
            return settings.GetPersonalContactApi(false) || !remote->GetEditContactsUrl().empty();
        case kScheduleMeet:
            return remote->IsFeatureEnabled(L"collaboration") ||
                   !remote->GetBookConferenceUrl().empty();
        case kInbox: return settings.GetLogApi2(false) || !remote->GetUnifiedMessagingUrl().empty();
        case kCallRouting: return !remote->GetCallRoutingUrl().empty();
        case kFuturePresence: return settings.GetPresenceApi(false);
        case kActivityDiversion: return true;
        case kMyHome:
            return !services.GetHomeUrl().empty() || !remote->GetSelfProvisioningUrl().empty();
        case kMyProfile:
            return DirectoryFields() &&
                   (!services.GetUserProfileUrl().empty() || !remote->GetUserProfileUrl().empty());
        default: return false;
    }
}

// Run after whatever can change a rule of IsToolEnabled: account events, new remote settings and
// the two settings watched in Initialise.
void AbstractView::UpdateToolBarTools() {
    wxToolBar* toolbar = GetToolBar();
    if (toolbar == nullptr) return;
    for (const int id : kTools) {
        if (toolbar->FindById(id) != nullptr) toolbar->EnableTool(id, IsToolEnabled(id));
    }
}

// True while a call is going on, remote or local. Terminated calls can still be in the local list
// and are passed over: a list holding just one ended call gives false.
bool AbstractView::HasCall() const {
    IViewServices& services = Services();
    if (services.GetRemoteCallCount() != 0) return true;
    mdl::ILocalCallManager* calls = services.GetLocalCallManager();
    if (calls == nullptr) return false;
    const auto all = calls->GetCalls();
    return std::any_of(all.begin(), all.end(),
                       [](const auto& call) { return call != nullptr && !call->IsTerminated(); });
}

// Answer, Hangup and their like need both an account and a call. Run whenever a call comes or goes
// and on account events, since either side can change alone.
void AbstractView::UpdateCallCommands(bool signedIn) {
    const bool enabled = signedIn && HasCall();
    for (const Call& command : kCallCommands) Enable(command.id, enabled);
}

// Brings menus, tool bar and call options in line with the account's state. Besides the events
// themselves, CreateMenuBar and CreateToolBar call it with the last event, so whatever is added
// here must bear being run several times for one event.
void AbstractView::OnUserAccountEvent(const std::shared_ptr<mdl::UserAccountEvent>& event) {
    // Before the first event there is none to replay; null is then taken as idle, which means
    // signed out.
    const int type = event != nullptr ? event->type : mdl::UserAccountEvent::kIdle;
    ORLISK_LOG(g_viewChannel, orlisk::sev::info) << L"AbstractView::OnUserAccountEvent: " << type;
    const bool signedIn = type == mdl::UserAccountEvent::kRegistered;
    IViewServices& services = Services();
    mdl::IAppSettingsManager& settings = services.GetSettingsManager();

    if (roleItem_ != nullptr) roleItem_->Enable(signedIn);
    if (helpItem_ != nullptr)
        helpItem_->Enable(services.GetHelpUrl().empty() || type != mdl::UserAccountEvent::kCreated);
    for (const int id : kNextCallItems) Enable(id, signedIn);
    UpdateCallCommands(signedIn);
    Enable(kCallWith, signedIn && !settings.IsCallControlEnabled());
    for (const Attendant& command : kAttendantCommands) Enable(command.id, signedIn);
    Enable(kEmailListed, signedIn);
    Enable(kSmsListed, signedIn);
    UpdateToolBarTools();

    mdl::CallOptions& options = services.GetCallOptions();
    if (signedIn) {
        services.CloseBrowserFrames();
        // The stored answer place replaces the device at each sign-in. A device choice that is to
        // last must therefore be stored as well, as OnCallWithCommand does.
        const std::wstring place = settings.GetAnswerPlaceType();
        if (!place.empty()) options.device = place;
    } else {
        // The service windows stay open: a lost connection leaves the account too, and the
        // user goes on working in them.
        options.bypassDiversion = false;
        options.intrude = false;
        options.role.clear();
    }
    // Writes the setting on the change to signed in, not on each repeated event. A later sign-out
    // resets lastSignedIn_, so the next sign-in writes it again.
    if (signedIn != lastSignedIn_) {
        lastSignedIn_ = signedIn;
        if (signedIn) {
            mdl::SettingsChangeSet changes(settings, 1);
            changes.SetInt(L"/general/last-login-attempt-successful", 1);
        }
    }
}

// The features can change which views are on offer and whether call control applies, so the two
// places that depend on them are worked out again.
void AbstractView::OnFeaturesChanged() {
    Enable(kCallWith,
           !Services().GetSettingsManager().IsCallControlEnabled() && Services().IsRegistered());
    UpdateViewMenu();
}

// The refresher hears of it first. The dynamic menus are rebuilt in full, because roles and places
// may have changed in number and order, which shifts their ids.
void AbstractView::OnRemoteSettingsUpdated() {
    refresher_->Post(EvRemoteSettingsUpdated());
    RebuildDynamicMenus();
    UpdateHelpLinks();
    UpdateToolBarTools();
}

void AbstractView::OnShowExtSearchChanged() {
    // The search counts as shown when the setting is absent, as the default is 1; any other value
    // turns it off.
    showExtendedSearch_ =
        Services().GetSettingsManager().GetInt(L"/general/show-ext-search", 1) == 1;
    UpdateHighlight();
}

void AbstractView::OnQueuesChanged() {
    attendantQueue_ = Services().IsInAttendantQueue();
    UpdateHighlight();
}

// Highlighting needs both the extended search and membership of an attendant queue. The services
// are told on a change only: with the search shown, joining a queue sends true once, and further
// queue events with the same outcome send nothing.
void AbstractView::UpdateHighlight() {
    const bool wanted = showExtendedSearch_ && attendantQueue_;
    if (wanted == highlight_) return;
    highlight_ = wanted;
    Services().SetContactHighlight(wanted);
}

// Announces the stored answer place through device_, as OnCallWithCommand does for a choice made
// in the menu.
void AbstractView::OnAudioPanelChanged() {
    UpdateCallWithMenu();
    device_(Services().GetSettingsManager().GetAnswerPlaceType());
}

// ---- Frame behaviour ---------------------------------------------------------------------

void AbstractView::OnActivate(wxActivateEvent& event) {
    // Skip lets wxFrame's own activation handling run too; on Windows that is what gives the focus
    // back to the child that had it.
    if (event.GetActive())
        refresher_->Post(EvActivated());
    else
        refresher_->Post(EvDeactivated());
    event.Skip();
}

const char* AbstractView::GetRefresherState() const { return refresher_->GetStateName(); }

void AbstractView::OnClose(wxCloseEvent&) {
    // Fires on each attempt to close, including those that only minimise the window, so a listener
    // must not take it for the end of the view.
    closing_();
    // Saved before either outcome, while the window and its tabs still exist. An already minimised
    // window saves as well and then stays as it is.
    SaveState();
    // Set by CloseForExit only; this is the one path on which closing really ends the window.
    if (exiting_) {
        Destroy();
        return;
    }
    if (IsIconized()) return;
    // The close box keeps the program running: the window goes to the task bar.
    Iconize(true);
}

namespace {

// One maker for all views, held in a function so that it is built on first use and does not depend
// on the order in which static objects are set up.
AbstractView::DialPadMaker& DialPadMakerOfViews() {
    static AbstractView::DialPadMaker maker;
    return maker;
}

}  // namespace

void AbstractView::SetDialPadMaker(DialPadMaker maker) { DialPadMakerOfViews() = std::move(maker); }

void AbstractView::OnDialPadCommand(wxCommandEvent&) { ShowDialPad(); }

// Shows the view's single dial pad, making it on first use. A pad that is still open is restored,
// shown and raised instead of being made again.
void AbstractView::ShowDialPad() {
    if (dialPad_ != nullptr) {
        if (dialPad_->IsIconized()) dialPad_->Iconize(false);
        dialPad_->Show();
        dialPad_->Raise();
        return;
    }
    // With no maker registered the command does nothing.
    if (!DialPadMakerOfViews()) return;
    // The maker gets a callback for when the pad closes, which clears dialPad_ so that the next
    // command makes a new one. The pad can outlast the view, so the callback first checks the weak
    // pointer: once the view has released dialPadAlive_, it leaves `this` alone.
    dialPad_ = DialPadMakerOfViews()(*this, [this, alive = std::weak_ptr<bool>(dialPadAlive_)] {
        if (alive.lock()) dialPad_ = nullptr;
    });
    if (dialPad_ != nullptr) dialPad_->Show();
}

void AbstractView::CloseForExit() {
    // Close runs OnClose before it returns, so the flag has to be set first, or the window would
    // be minimised instead of destroyed.
    exiting_ = true;
    Close(false);
}

// The result tells whether the visibility changed. Show(true) on a window already on screen
// returns false, yet still restores it from the task bar, makes it the application's top window
// and raises it.
bool AbstractView::Show(bool show) {
    bool result = false;
    if (show) {
        if (!IsShown()) {
            result = wxFrame::Show(true);
            // The size does not change here; the explicit size event makes the frame lay out its
            // contents now that it is visible.
            SetSize(GetSize());
            SendSizeEvent();
        }
        if (IsIconized()) Iconize(false);
        wxTheApp->SetTopWindow(this);
        Raise();
    } else if (IsShown()) {
        result = wxFrame::Show(false);
    }
    return result;
}

// Starts the flashing and, except for errors, a timer that ends it; an error flashes until
// StopFlashing is called. The first request decides on the timer: a second one during the flashing
// neither adds nor restarts it.
void AbstractView::RequestUserAttention(int flags) {
    if (!flashing_) {
        flashing_ = true;
        if (flags != wxUSER_ATTENTION_ERROR)
            flashTimer_ =
                std::make_unique<mdl::AsyncExec>([this] { StopFlashing(); }, kFlashMs, true);
    }
    attention_->StartFlashing();
}

void AbstractView::StopFlashing() {
    // Callers need not know whether anything flashes: the timer and OnRemoteCallRemoved may both
    // come here, and the second one does nothing.
    if (!flashing_) return;
    flashing_ = false;
    flashTimer_.reset();
    attention_->StopFlashing();
}

// Flashes and sounds under separate settings. The sound depends on what the user is doing: without
// local calls remote_call.wav plays; during one the softer file plays, and only if the setting for
// sounds within a call is on as well.
void AbstractView::OnRemoteCallCreated() {
    UpdateCallCommands(Services().IsRegistered());
    mdl::IAppSettingsManager& settings = Services().GetSettingsManager();
    if (settings.GetBool(L"/notifications/remote-calls-visual", false))
        RequestUserAttention(wxUSER_ATTENTION_INFO);
    if (!settings.GetBool(L"/notifications/remote-calls-sound", false)) return;
    mdl::ILocalCallManager* calls = Services().GetLocalCallManager();
    if (calls == nullptr || calls->GetCalls().empty()) {
        PlayRemoteCallSound(L"remote_call.wav");
    } else if (settings.GetBool(L"/notifications/remote-calls-sound-while-in-call", false)) {
        PlayRemoteCallSound(L"remote_call_alert_soft.wav");
    }
}

void AbstractView::PlayRemoteCallSound(const std::wstring& name) {
    try {
        // Lets go of the previous sound before the next is loaded, so two do not overlap and a
        // failed load leaves no old one behind. A failure is logged and does not disturb the
        // handling of the call.
        remoteCallSound_.reset();
        remoteCallSound_ = Services().PlaySound(GetResourceLoader().GetSoundFile(name));
    } catch (const std::exception& error) {
        ORLISK_LOG(g_viewChannel, orlisk::sev::error)
            << L"AlertHandler::PlaySound, " << error.what();
    }
}

// The signals stop with the last remote call. If one of two calls goes, the count is still 1 and
// both the flashing and the sound go on for the other.
void AbstractView::OnRemoteCallRemoved() {
    UpdateCallCommands(Services().IsRegistered());
    if (Services().GetRemoteCallCount() != 0) return;
    if (Services().GetSettingsManager().GetBool(L"/notifications/remote-calls-visual", false))
        StopFlashing();
    remoteCallSound_.reset();
}

void AbstractView::SetMinimumWidth(int width) {
    // Avoids showing the steps in between. A window narrower than the new minimum is widened with
    // its height kept: for a width of 400, one of 350 x 600 becomes 400 x 600, while one 500 wide
    // keeps its size.
    WindowFreezer freeze(this);
    SetMinSize(wxSize(width, GetMinSize().y));
    if (GetSize().x < width) SetSize(wxSize(width, GetSize().y));
    Layout();
}

void AbstractView::RestoreState() {
    mdl::IAppSettingsManager& settings = Services().GetSettingsManager();
    RestoreWindowGeometry(settings, GetViewName(), this);
    // The page the view was left on comes back, unless a call going on has brought up its own;
    // a page no longer there leaves the one the view opened on.
    TabControl* tabs = GetTabControl();
    mdl::ILocalCallManager* calls = Services().GetLocalCallManager();
    // Either kind of call is enough to keep the page that is showing.
    const bool inCall =
        (calls != nullptr && calls->GetCallsCount() > 0) || Services().GetRemoteCallCount() > 0;
    if (tabs != nullptr && !inCall) tabs->SelectPageByKey(settings.GetString(ShownTabKey(), L""));
}

// Counterpart of RestoreState: the same view name and the same tab key must be used in both, or
// the state is not found again.
void AbstractView::SaveState() {
    mdl::IAppSettingsManager& settings = Services().GetSettingsManager();
    SaveWindowGeometry(settings, GetViewName(), this);
    if (TabControl* tabs = GetTabControl())
        mdl::SettingsChangeSet(settings, 1).SetString(ShownTabKey(), tabs->GetCurrentPageKey());
}

// Includes the view's name so that each view remembers its own page; a view named "acd" uses
// "/view/acd/tab".
std::wstring AbstractView::ShownTabKey() const { return L"/view/" + GetViewName() + L"/tab"; }

void AbstractView::ShowNotification(const std::wstring& text) {
    wxClientDC dc(this);
    dc.SetFont(GetFont());
    const int textWidth = dc.GetTextExtent(text).x;
    const wxPoint origin = GetPosition();
    // Centres the notice on this window, counting 30 pixels besides the text, and puts it 40
    // pixels below the top. At x = 100 with a width of 800 and a text of 170, it starts at 100 +
    // 400 - 100 = 400.
    const wxPoint at(origin.x + GetSize().x / 2 - (textWidth + 30) / 2, origin.y + 40);
    AbstractView* main = Services().GetMainView();
    // The main view is the parent when there is one, although the position comes from this window.
    auto* notice = new NotificationWindow(main != nullptr ? main : this, wxID_ANY, text, at);
    notice->Popup(wxSHOW_EFFECT_SLIDE_TO_BOTTOM);
}

void AbstractView::AddSeparatorLine(wxWindow* parent, wxSizer* sizer) {
    auto* line = new wxStaticLine(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                  wxLI_HORIZONTAL, "staticLine");
    // With a sizer the caller decides where the line goes; without one it joins the main sizer of
    // the content panel, for which `parent` should be fitting.
    if (sizer != nullptr)
        sizer->Add(line, 0, wxEXPAND, 0);
    else
        content_->AddToMainSizer(line, wxSizerFlags(0).Expand());
}

void AbstractView::ShowContacts(bool focusFirstRow) {
    // The request comes before the focus: the slots run within the call, so the contact list can
    // be brought up before something in it is to take the focus.
    showContactsRequest_();
    if (focusFirstRow)
        focusFirstContact_();
    else
        FocusDialField();
}

void AbstractView::ShowCalls() {
    // The same order as in ShowContacts, first the page and then the focus.
    showCallsRequest_();
    focusCallList_();
}

void AbstractView::ShowLog() { showLogRequest_(); }

void AbstractView::GoToInputField() { focusInput_(); }

void AbstractView::GoToCalls() { ShowCalls(); }

void AbstractView::GoToContacts() { ShowContacts(true); }

// Brings up the tab, or runs the script in it when one is given. A view without tabs or without
// web tabs logs a warning and does nothing.
void AbstractView::OpenKolvexPage(const std::wstring& script) {
    TabControl* tabs = GetTabControl();
    IWidgetTabManager* web = tabs != nullptr ? tabs->GetWidgetTabs() : nullptr;
    if (web == nullptr) {
        ORLISK_LOG(g_viewChannel, orlisk::sev::warning)
            << L"AbstractView::OpenKolvexPage: this view has no web tabs";
        return;
    }
    ORLISK_LOG(g_viewChannel, orlisk::sev::trace) << L"AbstractView::OpenKolvexPage: " << script;
    if (script.empty())
        web->ActivateTab(L"_MoxtraKolvex");
    else
        web->RunInTab(L"_MoxtraKolvex", script);
}

void AbstractView::OpenInbox() {
    // The same choice as the kInbox rule in IsToolEnabled: the built-in history when the log API
    // is on, the web inbox otherwise.
    if (Services().GetSettingsManager().GetLogApi2(false)) {
        ShowHistoryPage();
        return;
    }
    OpenWithUser(Services().GetRemoteSettings()->GetUnifiedMessagingUrl(),
                 T("Inbox").ToStdWstring());
}

// ---- Commands ----------------------------------------------------------------------------

void AbstractView::OpenWithUser(const std::wstring& address, const std::wstring& title,
                                const std::wstring& operation) {
    // An address that was not provisioned opens nothing, so callers can pass it on unchecked.
    if (address.empty()) return;
    const auto remote = Services().GetRemoteSettings();
    orlisk::UrlQuery query(address);
    // Adds the user unless the address already names one: id 1234 in domain pbx gives
    // user=1234@pbx. Searching with the leading ? or & keeps a parameter such as superuser= from
    // passing for it.
    if (address.find(L"?user=") == std::wstring::npos &&
        address.find(L"&user=") == std::wstring::npos)
        query.AddParameter(
            L"user", remote->GetUserId(L"unknown") + L"@" + remote->GetDomain(kPlaceholderDomain));
    if (!operation.empty()) query.AddParameter(L"operation", operation);
    Services().OpenBrowserFrame(title, query.ToString());
}

void AbstractView::LaunchHome(const std::wstring& ownAddress,
                              const std::wstring& provisionedAddress) {
    // An address of the user's own goes before the provisioned one. It opens in the default
    // browser, unlike the pages of OpenWithUser, which get a window of the program.
    const std::wstring address = ownAddress.empty() ? provisionedAddress : ownAddress;
    if (!address.empty()) OpenInDefaultBrowser(address);
}

void AbstractView::OnCommand(wxCommandEvent& event) {
    IViewServices& services = Services();
    const auto remote = services.GetRemoteSettings();
    const int id = event.GetId();
    // The two tables are tried before the switch; a match ends the handling, so these ids need no
    // case below.
    for (const Call& command : kCallCommands) {
        if (command.id == id) {
            callOperation_(command.operation);
            return;
        }
    }
    for (const Attendant& command : kAttendantCommands) {
        if (command.id != id) continue;
        // When the transfer cannot be done from where the focus is, the event is passed on instead
        // of being swallowed.
        if ((id == kBlindTransfer && !MenuKeyboardHelper::CanBlindTransfer(*this)) ||
            (id == kAttendedTransfer && !MenuKeyboardHelper::CanAttendedTransfer(*this))) {
            event.Skip();
            return;
        }
        attendantOperation_(command.operation);
        return;
    }
    switch (id) {
        case kPreferences: services.OpenPreferences(); break;
        case kAddContact:
            if (services.GetSettingsManager().GetPersonalContactApi(false))
                services.OpenPersonalContactEditor();
            else
                OpenWithUser(remote->GetEditContactsUrl(), T("Add contact").ToStdWstring(), L"add");
            break;
        case kScheduleMeet:
            if (remote->IsFeatureEnabled(L"collaboration"))
                OpenKolvexPage(L"showKolvexViewAllMeets()");
            else
                OpenWithUser(remote->GetBookConferenceUrl(), T("Schedule Meet").ToStdWstring());
            break;
        case kInbox: OpenInbox(); break;
        case kCallRouting:
            OpenWithUser(remote->GetCallRoutingUrl(), T("Call Routing").ToStdWstring());
            break;
        case kFuturePresence: services.OpenSchedulePresence(); break;
        case kActivityDiversion: services.OpenCallDiversion(); break;
        case kMyHome: LaunchHome(services.GetHomeUrl(), remote->GetSelfProvisioningUrl()); break;
        case kMyProfile:
            LaunchHome(services.GetUserProfileUrl(), remote->GetUserProfileUrl());
            break;
        case kGoToInput: GoToInputField(); break;
        case kGoToCalls: GoToCalls(); break;
        case kGoToContacts: GoToContacts(); break;
        case kOverrideNightmode:
            // OpenBrowserFrame is called directly, without the user parameter, so the empty
            // address has to be caught here.
            if (!remote->GetNightmodeUrl().empty())
                services.OpenBrowserFrame(T("Override nightmode").ToStdWstring(),
                                          remote->GetNightmodeUrl());
            break;
        case kEmailListed: emailListedContacts_(); break;
        case kSmsListed: smsListedContacts_(); break;
        // Stored in the shared options, which OnUpdateUi reads back to set the tick. A sign-out
        // clears it.
        case kBypassNextCall: services.GetCallOptions().bypassDiversion = event.IsChecked(); break;
        case kIntrude: services.GetCallOptions().intrude = event.IsChecked(); break;
        // The ranges of the event table can include ids that are not dealt with here; they go on
        // to other handlers.
        default: event.Skip();
    }
}

// The toolkit unticks a ticked check item that is chosen again; the application object switches
// views, and a view rebuilt for another view ticks its own.
void AbstractView::OnViewCommand(wxCommandEvent& event) {
    for (const int id : {kStandardView, kAttendantView, kAcdView, kPremiumAttendantView}) {
        if (wxMenuItem* item = viewMenu_ != nullptr ? viewMenu_->FindItem(id) : nullptr)
            item->Check(false);
    }
    // Ticks the view that is really in use, so choosing the current one again leaves its tick in
    // place.
    CheckViewMenuItem();
    event.Skip();
}

void AbstractView::OnRoleCommand(wxCommandEvent& event) {
    const auto& roles = Services().GetRemoteSettings()->GetRoles();
    // The handler also receives kRole itself, and the role list may have become shorter since the
    // menu was built; an index outside the list is ignored.
    const int index = event.GetId() - kRoleFirst;
    if (index < 0 || static_cast<size_t>(index) >= roles.size()) return;
    // The tick is not set here: OnUpdateUi compares the menu with the services' presence role and
    // so shows what is in force.
    Services().SetPresenceRole(roles[index].id);
}

void AbstractView::OnCallAsCommand(wxCommandEvent& event) {
    const auto& roles = Services().GetRemoteSettings()->GetRoles();
    const int index = event.GetId() - kCallAsFirst;
    if (index < 0 || static_cast<size_t>(index) >= roles.size()) return;
    // Applies to calls only and leaves the presence role alone. It is not stored, and a sign-out
    // empties it, after which UpdateCallAsMenu falls back on the presence role.
    Services().GetCallOptions().role = roles[index].id;
    UpdateCallAsMenu();
}

void AbstractView::OnCallWithCommand(wxCommandEvent& event) {
    const auto places = Services().GetRemoteSettings()->GetAnswerPlaces();
    const int index = event.GetId() - kCallWithFirst;
    if (index < 0 || static_cast<size_t>(index) >= places.size()) return;
    // Written to the options for the coming calls and to the settings for later sessions. With the
    // options alone, the next sign-in would put the old device back. The listeners of device_ are
    // told last, when both already hold the new value.
    Services().GetCallOptions().device = places[index].type;
    Services().GetSettingsManager().SetAnswerPlaceType(places[index].type);
    UpdateCallWithMenu();
    device_(places[index].type);
}

void AbstractView::OnUpdateUi(wxUpdateUIEvent& event) {
    IViewServices& services = Services();
    const auto remote = services.GetRemoteSettings();
    const bool registered = services.IsRegistered();
    const int id = event.GetId();
    // Asks the same rules as the tool bar, so a button and its menu item cannot disagree.
    if (std::find(std::begin(kTools), std::end(kTools), id) != std::end(kTools) ||
        id == kActivityDiversion) {
        event.Enable(IsToolEnabled(id));
        return;
    }
    switch (id) {
        case kOverrideNightmode:
            event.Enable(registered && !remote->GetNightmodeUrl().empty());
            return;
        // Reads the tick from the options each time, so a reset of the options at sign-out shows
        // in the menu without further calls.
        case kBypassNextCall: event.Check(services.GetCallOptions().bypassDiversion); return;
        case kIntrude: event.Check(services.GetCallOptions().intrude); return;
        default: break;
    }
    // An update for one item refreshes the whole submenu, its label included, since label and
    // ticks depend on the same choice.
    if (id == kCallAs || (id >= kCallAsFirst && id <= kCallAsRoutedLast)) {
        UpdateCallAsMenu();
    } else if (id == kCallWith || (id >= kCallWithFirst && id <= kCallWithLast)) {
        UpdateCallWithMenu();
    } else if (id == kRole || (id >= kRoleFirst && id <= kRoleRoutedLast)) {
        if (roleMenu_ == nullptr || roleItem_ == nullptr || !roleItem_->IsEnabled()) return;
        const auto& roles = remote->GetRoles();
        const std::wstring current = services.GetPresenceRole();
        for (size_t i = 0; i < roles.size() && i < static_cast<size_t>(kMaxRoles); ++i) {
            // Ids match the list positions given out in RebuildDynamicMenus; a role without an
            // item yet is passed over.
            if (wxMenuItem* item = roleMenu_->FindItem(kRoleFirst + static_cast<int>(i)))
                item->Check(roles[i].id == current);
        }
    }
}

// ---- Signals -----------------------------------------------------------------------------

AbstractView::Connection AbstractView::ConnectFocusFirstContact(const Signal::slot_type& slot) {
    // Fired by ShowContacts when the first row is wanted, after the request to show the contacts.
    return focusFirstContact_.connect(slot);
}
AbstractView::Connection AbstractView::ConnectHistoryLists(const Signal::slot_type& slot) {
    return historyLists_.connect(slot);
}
AbstractView::Connection AbstractView::ConnectFocusCallList(const Signal::slot_type& slot) {
    // Fired by ShowCalls, after the request that brings up the calls.
    return focusCallList_.connect(slot);
}
AbstractView::Connection AbstractView::ConnectFocusInput(const Signal::slot_type& slot) {
    return focusInput_.connect(slot);
}
AbstractView::Connection AbstractView::ConnectCallOperation(
    const boost::signals2::signal<void(const MenuCallOperation&)>::slot_type& slot) {
    // Fired from OnCommand for the ids in kCallCommands. The slots carry the operation out; this
    // class only announces it.
    return callOperation_.connect(slot);
}
AbstractView::Connection AbstractView::ConnectAttendantOperation(
    const boost::signals2::signal<void(const MenuAttendantOperation&)>::slot_type& slot) {
    // Fired from OnCommand as well, with the two transfers announced only if the keyboard helper
    // allows them at that moment.
    return attendantOperation_.connect(slot);
}
AbstractView::Connection AbstractView::ConnectEmailListedContacts(const Signal::slot_type& slot) {
    return emailListedContacts_.connect(slot);
}
AbstractView::Connection AbstractView::ConnectSmsListedContacts(const Signal::slot_type& slot) {
    return smsListedContacts_.connect(slot);
}
AbstractView::Connection AbstractView::ConnectDevice(
    const boost::signals2::signal<void(const std::wstring&)>::slot_type& slot) {
    // Passes the answer place type, both after a choice in the Call With menu and after a change
    // in the audio panel.
    return device_.connect(slot);
}
AbstractView::Connection AbstractView::ConnectShowContactsRequest(const Signal::slot_type& slot) {
    // Slots should have the contacts on screen when they return, as the focus follows at once.
    return showContactsRequest_.connect(slot);
}
AbstractView::Connection AbstractView::ConnectShowCallsRequest(const Signal::slot_type& slot) {
    return showCallsRequest_.connect(slot);
}
AbstractView::Connection AbstractView::ConnectShowLogRequest(const Signal::slot_type& slot) {
    return showLogRequest_.connect(slot);
}
AbstractView::Connection AbstractView::ConnectClosing(const Signal::slot_type& slot) {
    // Fires before the state is saved, so a slot can still influence which tab is remembered.
    return closing_.connect(slot);
}

}  // namespace gui
