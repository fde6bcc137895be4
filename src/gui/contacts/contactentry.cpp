#include "contacts/contactentry.h"

#include "engine/core/contact.h"
#include "engine/presence/presencesetter.h"
#include "sip_manager/ua/presentity.h"

namespace gui {

ContactEntry::ContactEntry(Group group, std::shared_ptr<mdl::Contact> contact,
                           bool highlightMatches, const std::function<void(ContactEntry&)>& changed)
    : group_(group),
      contact_(std::move(contact)),
      presentity_(contact_ ? contact_->GetPresentity() : nullptr),
      highlightMatches_(highlightMatches) {
    if (!contact_) return;
    auto notify = [this, changed] { changed(*this); };
    connections_.emplace_back(contact_->ConnectChanged(notify));
    connections_.emplace_back(contact_->ConnectDialogsChanged(notify));
    if (presentity_) connections_.emplace_back(presentity_->ConnectDocumentChanged(notify));
}

ContactEntry::~ContactEntry() {
    // The request's answer must not reach a list that dropped the entry.
    presenceResult_.disconnect();
    dialog_.disconnect();
}

void ContactEntry::SetPresenceSetter(std::unique_ptr<mdl::presence::PresenceSetter> setter,
                                     boost::signals2::connection result) {
    presenceResult_ = result;
    presenceSetter_ = std::move(setter);
}

bool ContactEntry::OffersSms() const { return !presentity_ || presentity_->SupportsSms(); }

std::wstring ContactEntry::GetSortText() const {
    return contact_ ? contact_->GetDisplayName() : std::wstring();
}

}  // namespace gui
