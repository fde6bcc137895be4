#pragma once

#include <string>
#include <utility>

#include "engine/contacts/listcontact.h"

namespace mdl {

// An entry of the local contact list: its record is fixed from the start. GUI thread only.
class LocalListContact final : public ListContact {
public:
    LocalListContact(IContactServices* services, const RemoteId& remoteId,
                     const ContactInfo& record, std::wstring id)
        : ListContact(services, remoteId, record), id_(std::move(id)) {}

    std::wstring GetId() const override { return id_; }

private:
    std::wstring id_;
};

}  // namespace mdl
