#include "engine/core/individualcontact.h"

#include <utility>

namespace mdl {

IndividualContact::IndividualContact(IContactServices* services, const sip::NameAddr& nameAddr,
                                     const RemoteId& remoteId)
    : Contact(services, remoteId), nameAddr_(nameAddr) {
    MutableRemoteId().SetFromNameAddr(nameAddr);
}

IndividualContact::IndividualContact(const sip::NameAddr& nameAddr, const Contact& other)
    : Contact(other), nameAddr_(nameAddr) {
    MutableRemoteId().SetFromNameAddr(nameAddr);
}

IndividualContact::~IndividualContact() = default;

std::shared_ptr<Presentity> IndividualContact::GetPresentity() { return presentity_; }

void IndividualContact::SetPresentity(std::shared_ptr<Presentity> presentity) {
    presentity_ = std::move(presentity);
}

ContactInfo* IndividualContact::GetContactInfo(ContactInfoLevel) {
    // The cache files a party's card under its address.
    const std::wstring id = GetRemoteId().GetAddress();
    if (TakeCachedCard(id)) {
        TakeCachedPicture(id);
        return Record().get();
    }
    if (!Record() && !IsFetchingCard()) FetchCard(id, nullptr);
    return Record().get();
}

}  // namespace mdl
