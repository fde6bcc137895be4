/*
 * Keeps what is known of one history row's party, chiefly the contact state, independently of the
 * window that draws the row. A fetched personal contact, a new contact document, a change made on
 * another row and the party's presence all end in SetContactState, and the last one to arrive
 * wins. A presence change also runs the changed handler, while the two methods that match by
 * number or contact id report the match by their return value.
 */
#include "history/commhistoryentry.h"

#include <utility>

#include "engine/contacts/contactdocument.h"
#include "engine/contacts/icontactstatusrequest.h"
#include "engine/core/subscribingindividualcontact.h"
#include "platform/asyncexec.h"
#include "sip_manager/ua/presentity.h"

namespace gui {

namespace {

// "First Last", or whichever of the two is there.
std::wstring JoinName(const std::wstring& first, const std::wstring& last) {
    if (first.empty()) return last;
    if (last.empty()) return first;
    return first + L" " + last;
}

}  // namespace

CommHistoryEntry::CommHistoryEntry(ItemPtr item, ContactPtr contact) : item_(std::move(item)) {
    // A null contact skips SetContact, so AskedForContact stays false and the party can still be
    // asked for later.
    if (contact) SetContact(std::move(contact));
}

CommHistoryEntry::~CommHistoryEntry() = default;

std::shared_ptr<mdl::Presentity> CommHistoryEntry::GetPresentity() const {
    return contact_ ? contact_->GetPresentity() : nullptr;
}

void CommHistoryEntry::SetContact(ContactPtr contact) {
    // Set for a null contact too: a request that brought nobody still counts as asked.
    askedForContact_ = true;
    contact_ = std::move(contact);
    // The old connection goes first. With a null contact nothing below replaces it, and the entry
    // would keep hearing the former party.
    presence_.disconnect();
    if (const auto entity = GetPresentity()) {
        presence_ = entity->ConnectDocumentChanged([this] {
            OnPresenceChanged();
            NotifyChanged();
        });
    }
}

void CommHistoryEntry::DropContact() {
    presence_.disconnect();
    contact_.reset();
    // Clears the name in the shared history item itself; the contact state and askedForContact_
    // stay as they were.
    item_->remoteParty.displayName.clear();
}

void CommHistoryEntry::SetContactState(const std::wstring& state) {
    contactState_ = state;
    hasContactState_ = true;
}

void CommHistoryEntry::OnPersonalContactFetched(long status,
                                                const mdl::contact::ContactDocument* document) {
    if (status == 200 && document != nullptr) {
        // The server's own text wins. Without it this answer falls back to BLOCKED for a contact
        // outside the default list, where OnContactDocument falls back to CONTACT.
        if (!document->contactStatus.empty())
            SetContactState(document->contactStatus);
        else
            SetContactState(document->showInDefaultContactList ? L"FAVORITE" : L"BLOCKED");
        return;
    }
    SetContactState(L"NOT_AVAILABLE");
}

bool CommHistoryEntry::OnContactDocument(const mdl::contact::ContactDocument& document,
                                         const std::wstring& number) {
    if (number != item_->remoteParty.number) return false;
    item_->remoteParty.contactId = document.cid;
    if (!document.contactStatus.empty())
        SetContactState(document.contactStatus);
    else
        SetContactState(document.showInDefaultContactList ? L"FAVORITE" : L"CONTACT");
    item_->remoteParty.displayName = JoinName(document.firstname, document.lastname);
    // The new contact's presence says its state once the server has taken it in.
    stateRefreshTimer_ = std::make_unique<mdl::AsyncExec>(
        [this] {
            OnPresenceChanged();
            NotifyChanged();
        },
        kStateRefreshMs, true);
    return true;
}

bool CommHistoryEntry::OnContactStateChanged(const std::wstring& contactId,
                                             const std::wstring& state, bool favourite) {
    // Parties without a contact have an empty id, so an empty one must match nothing, or one
    // change would reach them all.
    if (contactId.empty() || contactId != item_->remoteParty.contactId) return false;
    if (!state.empty())
        SetContactState(state);
    else
        SetContactState(favourite ? L"FAVORITE" : L"BLOCKED");
    return true;
}

void CommHistoryEntry::OnPresenceChanged() {
    const auto entity = GetPresentity();
    if (!entity) return;
    const std::wstring status = entity->GetContactStatus();
    // An empty status leaves only list membership to go by: a member gives FAVORITE, anyone else
    // CONTACT.
    if (!status.empty())
        SetContactState(status);
    else
        SetContactState(entity->IsInList() ? L"FAVORITE" : L"CONTACT");
}

bool CommHistoryEntry::ReadPresenceContactState(const mdl::Presentity& entity,
                                                std::wstring& state) {
    // An entity without a document yet knows nothing of the party.
    if (entity.GetActivity().empty() && entity.GetContactStatus().empty() && !entity.IsInList() &&
        entity.GetAvailable().empty())
        return false;
    const std::wstring status = entity.GetContactStatus();
    if (!status.empty())
        state = status;
    else
        state = entity.IsInList() ? L"FAVORITE" : L"CONTACT";
    return true;
}

void CommHistoryEntry::NotifyChanged() const {
    if (changed_) changed_();
}

}  // namespace gui
