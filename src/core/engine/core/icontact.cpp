#include "engine/core/icontact.h"

#include <stdexcept>
#include <utility>

namespace mdl {

IContact::IContact(std::shared_ptr<Contact> contact) : contact_(std::move(contact)) {
    if (!contact_) throw std::invalid_argument("IContact needs a contact");
}

bool IContact::GetRemoteId(RemoteId& out) const {
    const RemoteId& id = contact_->GetRemoteIdRef();
    if (id.IsAnonymous() || id.GetNameAddr().uri().host().empty()) return false;
    out = id;
    return true;
}

}  // namespace mdl
