#include "contacts/contactentry.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "engine/core/contact.h"
#include "engine/presence/presencesetter.h"
#include "platform/asyncexec.h"
#include "sip_manager/ua/presentity.h"

namespace gui {

ContactEntry::ContactEntry(Group group, std::shared_ptr<mdl::Contact> contact,
                           bool highlightMatches, const std::function<void(ContactEntry&)>& changed)
    : group_(group),
      contact_(std::move(contact)),
      presentity_(contact_ ? contact_->GetPresentity() : nullptr),
      highlightMatches_(highlightMatches) {
    notify_ = [this, changed] { changed(*this); };
    if (!contact_) return;
    connections_.emplace_back(contact_->ConnectChanged(notify_));
    connections_.emplace_back(contact_->ConnectDialogsChanged(notify_));
    if (presentity_) connections_.emplace_back(presentity_->ConnectDocumentChanged(notify_));
}

ContactEntry::~ContactEntry() {
    // The request's answer must not reach a list that dropped the entry.
    presenceResult_.disconnect();
    dialog_.disconnect();
}

void ContactEntry::WatchCalendar(std::optional<std::chrono::milliseconds> after) const {
    calendarTimer_.reset();
    if (!after) return;
    // A far appointment is looked at again after the longest interval the timer takes. The
    // timer may end inside its own callback: the change it reports re-arms or stops it.
    const std::int64_t ms = std::clamp<std::int64_t>(after->count(), 1, INT_MAX);
    calendarTimer_ =
        std::make_unique<mdl::AsyncExec>([this] { notify_(); }, static_cast<int>(ms), true);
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
