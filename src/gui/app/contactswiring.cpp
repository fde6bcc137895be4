// The application object's wiring of contacts: the standard view's contacts tab and the searches of
// the mail client's contacts.
#include "app/dialcraftapp.h"

#include "app/appviewservices.h"
#include "calls/callmanager.h"
#include "chat/imframemanager.h"
#include "chat/infomessagemanager.h"
#include "chat/smsframemanager.h"
#include "contacts/contactpresencedialogs.h"
#include "contacts/contactstabpage.h"
#include "contacts/personalcontactframemanager.h"
#include "engine/account/useraccount.h"
#include "engine/contacts/contactnumbersearch.h"
#include "engine/contacts/contactsearch.h"
#include "engine/contacts/outlookcontactstore.h"
#include "engine/core/ilocalcallmanager.h"
#include "engine/rest/iuserticketmanager.h"
#include "engine/settings/appsettings.h"
#include "engine/settings/settingsmanager.h"
#include "platform/com/registrystore.h"
#include "views/attendantview.h"
#include "views/iwidgettabmanager.h"
#include "views/standardview.h"
#include "views/tabcontrol.h"

namespace {

// Where the mail client's add-in is found and switched on: the registry the mail client loads
// its add-ins from.
mdl::OutlookContactStore::Options ContactStoreOptions(const std::wstring& applicationName) {
    // The result holds only values, so it can be copied into the search makers below and used
    // after this call.
    mdl::OutlookContactStore::Options store;
    store.applicationName = applicationName;
    store.registryFile = com::RegistryStore::DefaultPath();
    return store;
}

}  // namespace

// Registers the function that builds the contacts tab; the tab itself is made later, when a view
// asks for it. callManager_, chats_ and smsWindows_ are read at that time and passed as plain
// pointers, so the call and chat services have to be created before the first tab for it to have
// them. A null chats_ or smsWindows_ is possible, as an account need not offer chat or SMS.
void DialcraftApp::SetContactsPageMaker() {
    gui::StandardView::SetPageMaker(
        gui::StandardView::Slot::Contacts, [this](gui::AbstractView& view, gui::TabControl& tabs) {
            // A view keeps its kind: another view builds its own tab.
            const bool attendantView = dynamic_cast<const gui::AttendantView*>(&view) != nullptr;
            // A colleague's conversation opens in the collaboration tab of this notebook's web
            // tabs, made after its own pages.
            const auto collaborate = [&tabs](const std::wstring& address) {
                // The web tabs are looked up when a conversation is opened, not when the page is
                // built, as they don't exist yet at that point. Without them the request is
                // dropped.
                if (gui::IWidgetTabManager* web = tabs.GetWidgetTabs())
                    web->OpenConversationWith(address);
            };
            return new gui::ContactsTabPage(
                &tabs, gui::ContactListWindow::Services{
                           .contacts = account_->GetContactListManager(),
                           .settings = settings_.get(),
                           .appSettings = appSettings_.get(),
                           .account = account_.get(),
                           .cards = GetZiruDerManager(),
                           .notices = this,
                           .presenceDialogs = contactPresenceDialogs_.get(),
                           .openGroupSms =
                               [this](const std::vector<std::shared_ptr<mdl::Contact>>& group) {
                                   // Tested on each use: smsWindows_ is only created when the
                                   // account has an SMS manager.
                                   if (smsWindows_) smsWindows_->OpenGroupSmsFrame(group);
                               },
                           .calls = callManager_.get(),
                           .chats = chats_.get(),
                           .smsWindows = smsWindows_.get(),
                           .sms = account_->GetSmsManager(),
                           .openCollaboration = collaborate,
                           .personalContacts = personalContacts_.get(),
                           .openPage =
                               [this](const std::wstring& title, const std::wstring& address) {
                                   // viewServices_ is used without a check, so it has to be there
                                   // for as long as the tab can open pages.
                                   viewServices_->OpenBrowserFrame(title, address);
                               },
                           .callInformation = ContactCallInformationServices(),
                           .attendantView = [attendantView] { return attendantView; },
                       });
        });
}

// The contact list's counterpart of CallInformationServices. A contact row has no call of its own,
// so there is an extra function for the current call, and the offer also depends on a call being
// in progress.
gui::ContactListWindow::Services::CallInformation DialcraftApp::ContactCallInformationServices() {
    return {.offered =
                [this] {
                    mdl::ILocalCallManager* calls =
                        account_ ? account_->GetLocalCallManager() : nullptr;
                    // A local or a remote call is enough. With no local calls and a remote count
                    // of 1, inCall is true, and the offer then depends on the attendant queue and
                    // the message manager. With neither kind of call the answer is false whatever
                    // the other two say.
                    const bool inCall = (calls != nullptr && !calls->GetCalls().empty()) ||
                                        (viewServices_ && viewServices_->GetRemoteCallCount() > 0);
                    return inCall && viewServices_ && viewServices_->IsInAttendantQueue() &&
                           infoMessages_ && infoMessages_->IsAvailable();
                },
            .currentCall = [this]() -> std::shared_ptr<mdl::ILocalCallChannel> {
                // The main view may be missing, and then there is no current call. Compose can
                // thus be handed an empty call pointer.
                gui::AbstractView* view = MainView();
                return view ? view->GetCurrentLocalCall() : nullptr;
            },
            .compose =
                [this](bool email, std::shared_ptr<mdl::Contact> contact,
                       std::shared_ptr<mdl::ILocalCallChannel> call) {
                    // infoMessages_ is tested again here, since the answer of offered may be out
                    // of date by the time the message is composed.
                    if (!infoMessages_) return;
                    if (email)
                        infoMessages_->ComposeEmailForContact(std::move(contact), std::move(call));
                    else
                        infoMessages_->ComposeSmsForContact(std::move(contact), std::move(call));
                }};
}

// The store options are worked out now and copied into the returned function, so applicationName_
// must be set before this call and a later change is not seen. The function does not capture this
// and can outlive the application object. Each call of it makes a separate search that owns its
// own store.
std::function<std::unique_ptr<mdl::ContactSearch>()> DialcraftApp::MakeContactSearch() const {
    return [store = ContactStoreOptions(applicationName_)] {
        return std::make_unique<mdl::ContactSearch>(
            std::make_unique<mdl::OutlookContactStore>(store));
    };
}

// Wraps the search of MakeContactSearch in a number search, which takes ownership of it. Nothing
// is opened or shared until the returned function is called.
std::function<std::unique_ptr<mdl::IContactSearch>()> DialcraftApp::MakeContactNumberSearch()
    const {
    return [search = MakeContactSearch()]() -> std::unique_ptr<mdl::IContactSearch> {
        return std::make_unique<mdl::ContactNumberSearch>(search());
    };
}

// Gives the same search as MakeContactSearch, seen through its lookup interface. The explicit
// return type is what converts the pointer.
std::function<std::unique_ptr<mdl::IContactLookup>()> DialcraftApp::MakeContactLookup() const {
    return [search = MakeContactSearch()]() -> std::unique_ptr<mdl::IContactLookup> {
        return search();
    };
}

// account_ must be set. The ticket is asked for on each call and not stored here, which is why
// users are given this as a function and not a string.
std::wstring DialcraftApp::ContactTicket() {
    // Area 3: the contact services.
    return account_->GetTicketManager().GetTicket(3);
}
