/*
 * Hosts the contact list in a tab and decides what entered text leads to. The list window does the
 * showing, and selection queries and row refreshes are passed on to it. For entered text, one
 * method tells whether acting is possible and another acts, both reading the current results of
 * the contact list manager. Acting tries a number with post-dial digits first, then the direct
 * entry, then a sole search result, which may receive a waiting transfer instead of a new call.
 */
#include "contacts/contactstabpage.h"

#include <wx/intl.h>
#include <wx/sizer.h>

#include "calls/calltypednumber.h"
#include "calls/icallmanager.h"
#include "engine/account/iappstatemanager.h"
#include "engine/account/useraccount.h"
#include "engine/contacts/directentrylistcontact.h"
#include "engine/contacts/locallistcontact.h"
#include "engine/contacts/remotelistcontact.h"
#include "engine/core/icallcontrol.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/validators.h"
#include "sip_manager/ua/dialogs.h"
#include "toolkit/guiservices.h"
#include "toolkit/palette.h"
#include "views/tabcontrol.h"

namespace gui {

namespace {

orlisk::LogChannel g_contactsTabChannel(L"gui");

}  // namespace

ContactsTabPage::ContactsTabPage(TabControl* tabs, ContactListWindow::Services services)
    : TabPage(tabs, wxGetTranslation(L"Contacts").ToStdWstring(), wxVERTICAL, L"contact_tab",
              L"contact_tab.png", L"contact_tab.png", wxBITMAP_TYPE_PNG),
      contacts_(services.contacts),
      account_(services.account),
      calls_(services.calls) {
    SetName("CONTACTS_TAB_PAGE");
    SetBackgroundColour(Palette::Current().Band());
    // Moves `services` away, so the pointers this page needs are copied in the initialiser list
    // before this point.
    list_ = new ContactListWindow(this, std::move(services));
    GetSizer()->Add(list_, 1, wxEXPAND);
}

std::shared_ptr<mdl::Contact> ContactsTabPage::GetSelectedContact() const {
    return list_->GetSelectedContact();
}

std::shared_ptr<mdl::Contact> ContactsTabPage::GetCurrentContact() const {
    return list_->GetCurrentContact();
}

void ContactsTabPage::RefreshContactRows() { list_->RefreshContactRows(); }

// Yields a contact only if the server and local results together hold exactly one: 1 + 0 or 0 + 1
// gives it, while 1 + 1 or none gives null. Callers must have checked `contacts_` first.
std::shared_ptr<mdl::ListContact> ContactsTabPage::SingleResult() const {
    const auto remote = contacts_->GetRemoteContacts();
    const auto local = contacts_->GetLocalContacts();
    if (remote.size() == 1 && local.empty()) return remote.front();
    if (local.size() == 1 && remote.empty()) return local.front();
    return nullptr;
}

bool ContactsTabPage::CanActOnText(const std::wstring& text) {
    if (contacts_ == nullptr) return false;
    // With post-dial digits present, only the number in front of them is validated, and the search
    // results are not consulted at all.
    if (const auto typed = SplitTypedNumber(text); !typed.postDialDigits.empty())
        return orlisk::IsValidPhoneNumber(typed.number);
    if (contacts_->GetDirectEntryContact()) return true;
    // Empty text is excluded because the manager may then still list a single contact that nobody
    // searched for.
    if (!text.empty() &&
        contacts_->GetRemoteContacts().size() + contacts_->GetLocalContacts().size() == 1)
        return true;
    return orlisk::IsValidPhoneNumber(text);
}

// Returns false when nothing was started, either for lack of a service or because the results name
// no single contact.
bool ContactsTabPage::ActOnEnteredText(const std::wstring& text) {
    if (contacts_ == nullptr || calls_ == nullptr) {
        ORLISK_LOG(g_contactsTabChannel, orlisk::sev::info)
            << L"ContactsTabPage: nothing to call with";
        return false;
    }
    // The search took the digits after the pause for part of the number.
    if (!SplitTypedNumber(text).postDialDigits.empty())
        return CallTypedNumber(account_, calls_, text);
    // The direct entry wins over any search results, however many there are.
    if (const auto direct = contacts_->GetDirectEntryContact()) {
        calls_->CallAddress(direct->GetNameAddr());
        return true;
    }
    const std::shared_ptr<mdl::ListContact> target = SingleResult();
    if (!target) return false;
    mdl::ICallControl* waiting =
        account_ != nullptr ? account_->GetAppStateManager().GetTransferCall() : nullptr;
    // The dialogs are held weakly: if they are gone, or the set is empty, the contact counts as
    // free.
    const auto dialogs = target->GetDialogs().lock();
    const bool busy = dialogs && !dialogs->GetDialogs().empty();
    ORLISK_LOG(g_contactsTabChannel, orlisk::sev::debug)
        << L"ContactsTabPage: the one contact found is " << (busy ? L"busy" : L"free")
        << L"; a transfer waits: " << (waiting != nullptr) << L", to camp on: "
        << (waiting != nullptr && waiting->IsCampOnCall());
    // Camping on needs all three: a waiting transfer, a call that can camp on, and a busy contact.
    // If one is lacking, the contact is called normally below, and a waiting transfer is left
    // untouched.
    if (waiting != nullptr && waiting->IsCampOnCall() && busy) {
        waiting->TransferToNameAddr(target->GetRemoteId());
        // `account_` cannot be null here, since `waiting` was obtained through it. The transfer is
        // issued before the application state hears that its target was chosen.
        account_->GetAppStateManager().FireTransferTargetChosen();
        return true;
    }
    calls_->CallAddress(target->GetRemoteId().GetNameAddr());
    return true;
}

}  // namespace gui
