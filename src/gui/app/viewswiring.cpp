// The application object's wiring of the views: the feature manager, the services of its views and
// the dialogs they open.
#include "app/dialcraftapp.h"

#include "app/appguiservices.h"
#include "app/appviewservices.h"
#include "app/featuremanager.h"
#include "calls/callmanager.h"
#include "calls/callstabpage.h"
#include "contacts/contactpresencedialogs.h"
#include "contacts/personalcontactframemanager.h"
#include "desktop/autostartmanager.h"
#include "desktop/calltomanager.h"
#include "engine/account/useraccount.h"
#include "engine/core/iremotesettings.h"
#include "engine/media/audiomanager.h"
#include "engine/settings/appsettings.h"
#include "engine/settings/settingsmanager.h"
#include "preferences/externalapplicationframe.h"
#include "preferences/externalapplicationlauncher.h"
#include "preferences/keyboardbindingframe.h"
#include "preferences/preferenceservices.h"
#include "presence/calldiversiondialogmanager.h"
#include "presence/calleriddialogmanager.h"
#include "presence/presenceshortcutdialogmanager.h"
#include "presence/schedulepresencedialogmanager.h"
#include "toolkit/iresourceloader2.h"
#include "views/acdview.h"
#include "views/attendantview.h"
#include "views/premiumattendantview.h"
#include "views/standardview.h"
#include "views/tabcontrol.h"
#include "views/viewownpresenceservices.h"

// Builds the objects the views rely on, in order of dependence. `account_`, `settings_`,
// `appSettings_`, `guiServices_` and `callManager_` are dereferenced here, so they must exist
// before the call. The lambdas that capture `this` work on the application object when they run,
// so it must outlive whatever holds them.
void DialcraftApp::CreateViews() {
    features_ = std::make_unique<mdl::FeatureManager>(
        account_->GetRemoteSettingsManager(), *settings_,
        [](const std::wstring& name) -> gui::AbstractView* {
            // A name that matches none of the three, an empty one included, gets the standard
            // view, so the feature manager is never handed null.
            if (name == L"ACD") return new gui::AcdView();
            if (name == L"Attendant") return new gui::AttendantView();
            if (name == L"PremiumAttendant") return new gui::PremiumAttendantView();
            return new gui::StandardView();
        },
        mdl::FeatureManager::Services{
            .localesPath = guiServices_->GetResourceLoader()->GetLocalesPath(),
            .applicationName = applicationName_,
            .proxySettingsChanged = [this] { account_->OnProxySettingsChanged(); },
            .cards = {},
            .update = UpdateServices()});
    SetWebPageMakers();
    // The maker is set on the class, not on one view; it builds a fresh page with services made
    // for the view that asks.
    gui::StandardView::SetPageMaker(
        gui::StandardView::Slot::Calls,
        [this](gui::AbstractView& view, gui::TabControl& tabs) -> gui::TabPage* {
            return new gui::CallsTabPage(&view, &tabs, CallListServices(view));
        });
    // Both calls must come before `viewServices_` is built: it receives the raw pointers of four
    // dialog managers and of the preference services, and one not yet created would be passed as
    // null.
    CreatePresenceDialogs();
    CreatePreferenceServices();
    viewServices_ = std::make_unique<AppViewServices>(AppViewServices::Sources{
        *appSettings_, *settings_, *account_, *features_, *callManager_,
        callDiversionDialogs_.get(), callerIdDialogs_.get(), shortcutDialogs_.get(),
        scheduleDialogs_.get(), preferenceServices_.get(), MakeContactLookup()});
    // The account is fetched through a lambda at each request, so a change of `account_` is seen
    // without rebuilding the frame manager.
    personalContacts_ = std::make_unique<gui::PersonalContactFrameManager>(
        gui::PersonalContactFrameManager::Services{.account = [this] { return account_.get(); },
                                                   .makeLookup = MakeContactLookup()});
    SetCallStripMakers();
    SetContactsPageMaker();
    SetLogPageMaker();
}

void DialcraftApp::CreatePresenceDialogs() {
    // Made first: the four factories and the contact dialogs below all dereference it.
    ownPresenceServices_ =
        std::make_unique<gui::ViewOwnPresenceServices>(GetZiruDerManager(), *settings_);
    callerIdDialogs_ = gui::CreateCallerIdDialogManager(*ownPresenceServices_);
    callDiversionDialogs_ = gui::CreateCallDiversionDialogManager(*ownPresenceServices_);
    shortcutDialogs_ = gui::CreatePresenceShortcutDialogManager(*ownPresenceServices_);
    scheduleDialogs_ = gui::CreateSchedulePresenceDialogManager(*ownPresenceServices_);
    contactPresenceDialogs_ = std::make_unique<gui::ContactPresenceDialogs>(*ownPresenceServices_);
}

// The preview toggle is read once, here, so a later change does not reach these services. Remote
// and sound settings come through lambdas that look them up at each call.
void DialcraftApp::CreatePreferenceServices() {
    preferenceServices_ = std::make_unique<gui::PreferenceServices>(gui::PreferenceServices{
        .settings = settings_.get(),
        .remoteSettings = [this] { return CurrentRemoteSettings(); },
        .applicationName = applicationName_,
        .showKolvexPreviewToggle = appSettings_->ShowKolvexPreviewToggle(),
        .soundSettings = [this]() -> mdl::ISoundSettings* { return audio_.get(); },
        .makeAutoStart = [] { return AutoStartManager::Create(); },
        .makeCallTo = [] { return CallToManager::Create(); },
        .makeContactSearch = MakeContactSearch(),
        .editKeyboardBindings =
            [this](wxWindow* parent) {
                // Looked up when the editor is asked for, not when the services are built. With no
                // main view, or one without an accelerator helper, no dialog appears.
                gui::AbstractView* view = MainView();
                if (view == nullptr || view->GetAcceleratorHelper() == nullptr) return;
                // A local object is enough, because ShowModal returns only after the dialog has
                // closed.
                gui::KeyboardBindingFrame editor(parent, *view->GetAcceleratorHelper());
                editor.ShowModal();
            },
        .editExternalApplications =
            [this](wxWindow* parent) {
                // Tested at each call; without a launcher the request ends silently.
                if (!launcher_) return;
                gui::ExternalApplicationFrame editor(parent, *launcher_);
                editor.ShowModal();
            }});
}
