#pragma once

#include <memory>
#include <string>

#include <boost/signals2/connection.hpp>

#include "engine/contacts/icontactlookup.h"
#include "engine/contacts/listcontact.h"
#include "sipstack/message/nameaddr.h"

namespace mdl {

// The entry made of what the user types in the search field: a number to call, named by what
// the local contact source finds for it. It watches no presence, so its record is only ever
// the basic one. GUI thread only.
class DirectEntryListContact final : public ListContact {
public:
    // `lookup` is owned; throws std::invalid_argument for null.
    DirectEntryListContact(IContactServices* services, const RemoteId& remoteId,
                           std::unique_ptr<IContactLookup> lookup);
    ~DirectEntryListContact() override;

    // Numbers shorter than six characters are not looked up. The record is dropped until the
    // answer arrives; only the answer to the latest lookup counts.
    void LookupNumber(const std::wstring& number);
    // Throws std::invalid_argument, changing nothing, when `nameAddr` names nobody.
    void SetNameAddr(const sip::NameAddr& nameAddr);
    sip::NameAddr GetNameAddr() const { return target_; }
    std::wstring GetId() const override { return L"directentry-id"; }

    static constexpr std::size_t kShortestLookup = 6;

private:
    void OnResult(const std::wstring& query, const IContactLookup::Results& results);
    void OnFailure(const std::wstring& query);

    std::unique_ptr<IContactLookup> lookup_;
    boost::signals2::scoped_connection resultConnection_;
    boost::signals2::scoped_connection failureConnection_;
    std::wstring pending_;
    sip::NameAddr target_;
};

}  // namespace mdl
