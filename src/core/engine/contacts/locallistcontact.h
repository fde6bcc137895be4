#pragma once

#include <string>

#include "engine/contacts/listcontact.h"

namespace mdl {

// An entry of the local contact list: its record is fixed from the start. GUI thread only.
class LocalListContact final : public ListContact {
public:
    LocalListContact(IContactServices* services, const RemoteId& remoteId,
                     const ContactInfo& record, const std::wstring& id)
        : ListContact(services, remoteId, id, record) {}
};

}  // namespace mdl
