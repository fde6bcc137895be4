/*
 * Opens personal contact editors and holds at most one per contact identity. The add and edit
 * calls settle on a contact, a preset status and a title, then end in ShowFrame, which raises the
 * open editor or creates one. A new editor is recorded in frames_ next to the connection to its
 * closed signal, and that signal takes the entry out again. The account is asked for when an
 * editor is opened and is not stored here.
 */
#include "contacts/personalcontactframemanager.h"

#include <utility>

#include <wx/intl.h>

#include "contacts/contactstatusmenu.h"
#include "contacts/personalcontactframe.h"
#include "engine/account/useraccount.h"
#include "engine/core/addressutils.h"
#include "engine/core/contact.h"
#include "engine/core/individualcontact.h"
#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "sip_manager/ua/presentity.h"

namespace gui {

namespace {

orlisk::LogChannel g_channel(L"PersonalContactFrameManager");

// The contact's standing in the user's lists as its presence tells it.
int PresetStatusOf(mdl::Contact& contact) {
    // A status text wins over the list flag: IsInList is asked only when the text is empty. A
    // contact without presence counts as Contact.
    const auto presentity = contact.GetPresentity();
    if (!presentity) return ContactStatus::Contact;
    const std::wstring text = presentity->GetContactStatus();
    if (!text.empty()) return ContactStatusFromString(text);
    return presentity->IsInList() ? ContactStatus::Favorite : ContactStatus::Contact;
}

}  // namespace

PersonalContactFrameManager::PersonalContactFrameManager(Services services)
    : services_(std::move(services)) {}

// Editors outliving the manager (at exit) must not call back into it.
PersonalContactFrameManager::~PersonalContactFrameManager() = default;

void PersonalContactFrameManager::EditContact(std::shared_ptr<mdl::Contact> contact) {
    if (!contact) return;
    // Read before the pointer is moved: inside the call, the order in which arguments are
    // evaluated is not fixed, and the contact could already be null.
    const int status = PresetStatusOf(*contact);
    ShowFrame(std::move(contact), status, _("Edit contact"));
}

void PersonalContactFrameManager::AddContact(std::shared_ptr<mdl::Contact> contact) {
    if (!contact) return;
    ShowFrame(std::move(contact), ContactStatus::Contact, _("Add contact"));
}

// The returned connection is empty when no new editor came up, including when an open one was
// raised instead; `saved` is then not connected. It is a plain connection, so dropping it leaves
// the slot in place.
boost::signals2::connection PersonalContactFrameManager::AddContactForAddress(
    const std::wstring& address, int presetStatus, SavedSlot saved) {
    mdl::UserAccount* account = services_.account ? services_.account() : nullptr;
    if (address.empty() || account == nullptr) return {};
    sip::NameAddr nameAddr;
    std::shared_ptr<mdl::Contact> contact;
    try {
        // Fills nameAddr, from which both the contact and its RemoteId are built, so it has to
        // come first.
        mdl::NormalizeContactUri(*account, address, nameAddr);
        contact = std::make_shared<mdl::IndividualContact>(account->GetContactServices(), nameAddr,
                                                           mdl::RemoteId(nameAddr, false));
    } catch (const std::exception&) {
        ORLISK_LOG(g_channel, orlisk::sev::info)
            << L"PersonalContactFrameManager::AddContactForAddress: not an address: " << address;
        return {};
    }
    PersonalContactFrame* frame = ShowFrame(std::move(contact), presetStatus, _("Add contact"));
    if (frame == nullptr || !saved) return {};
    return frame->ConnectSaved(std::move(saved));
}

void PersonalContactFrameManager::AddSipContact(const std::wstring& address) {
    mdl::UserAccount* account = services_.account ? services_.account() : nullptr;
    if (address.empty() || account == nullptr) return;
    // A bare user@host becomes sip:user@host; text that already contains "sip:" is passed on as it
    // is.
    const std::wstring text =
        address.find(L"sip:") == std::wstring::npos ? L"sip:" + address : address;
    sip::Uri uri;
    // A parse failure comes back as false, while the construction below reports by exception,
    // hence the two exits.
    if (!mdl::ParseUri(text, uri)) {
        ORLISK_LOG(g_channel, orlisk::sev::info)
            << L"PersonalContactFrameManager::AddSipContact: not a SIP address: " << address;
        return;
    }
    try {
        const sip::NameAddr nameAddr(uri);
        AddContact(std::make_shared<mdl::IndividualContact>(account->GetContactServices(), nameAddr,
                                                            mdl::RemoteId(nameAddr, false)));
    } catch (const std::invalid_argument&) {
        ORLISK_LOG(g_channel, orlisk::sev::info)
            << L"PersonalContactFrameManager::AddSipContact: no number or address in " << address;
    }
}

PersonalContactFrame* PersonalContactFrameManager::FindFrame(const mdl::RemoteId& id) const {
    // Compares with RemoteId's ==, so the result does not depend on how the map orders its keys.
    for (const auto& [key, entry] : frames_) {
        if (key == id) return entry.frame;
    }
    return nullptr;
}

PersonalContactFrame* PersonalContactFrameManager::ShowFrame(std::shared_ptr<mdl::Contact> contact,
                                                             int presetStatus,
                                                             const wxString& title) {
    // The contact must not be null here; the callers check it or have just made it.
    if (PersonalContactFrame* open = FindFrame(contact->GetRemoteId())) {
        open->Raise();
        return nullptr;
    }
    mdl::UserAccount* account = services_.account ? services_.account() : nullptr;
    if (account == nullptr || account->GetContactManager() == nullptr) {
        ORLISK_LOG(g_channel, orlisk::sev::info)
            << L"PersonalContactFrameManager::ShowFrame: no account is signed in";
        return nullptr;
    }
    // A copy, taken before the contact is moved into the editor.
    const mdl::RemoteId key = contact->GetRemoteId();
    // The window owns itself, so the map keeps a plain pointer that is valid only until the closed
    // signal.
    auto* frame = new PersonalContactFrame(
        PersonalContactFrame::Services{account->GetContactManager(), &account->GetTicketManager(),
                                       services_.makeLookup},
        std::move(contact), presetStatus, nullptr, wxID_ANY, title);
    Entry& entry = frames_[key];
    entry.frame = frame;
    // Stored as a scoped connection: dropping the entry, or the whole map with the manager,
    // disconnects the slot and its captured `this`.
    entry.closed =
        frame->ConnectClosed([this](PersonalContactFrame* closed) { OnFrameClosed(closed); });
    frame->Show();
    return frame;
}

// Runs from the editor's destructor, so the pointer serves for comparison only. Erasing the entry
// disconnects the very slot that is running, which Boost.Signals2 permits; the loop must end there
// because the iterator is no longer valid.
void PersonalContactFrameManager::OnFrameClosed(PersonalContactFrame* frame) {
    for (auto it = frames_.begin(); it != frames_.end(); ++it) {
        if (it->second.frame == frame) {
            frames_.erase(it);
            return;
        }
    }
}

}  // namespace gui
