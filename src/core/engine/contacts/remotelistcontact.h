#pragma once

#include <memory>

#include "engine/contacts/listcontact.h"

namespace mdl {

class IUserAccount;

// An entry of the server's contact list, backed by the presentity the presence-list
// subscription keeps for it (the entry's URI is the presentity's): its identity and card
// address follow the presence documents (the preferred URI supplies number and address, the
// entry's name stays) until the entry ends. GUI thread only.
class RemoteListContact final : public ListContact {
public:
    RemoteListContact(IUserAccount& account, std::shared_ptr<Presentity> presentity);
    ~RemoteListContact() override;

    // The entry's URI as text, made when asked: a long list keeps no copy per member.
    std::wstring GetId() const override;
    // The list's URI with the entry's name as the entry came.
    const RemoteId& GetEntryRemoteId() const override;
    // Stops following documents; the record and the presentity stay, nothing fires.
    void OnSubscriptionSignal(long code, const std::wstring& detail) override;

protected:
    void OnPresentityDocument() override;

private:
    static RemoteId ListIdentity(IUserAccount& account, const sip::Uri& uri,
                                 const Presentity& presentity);

    IUserAccount& account_;
    // The presentity stays for the entry's life: its URI is the entry's.
    const std::shared_ptr<Presentity> presentity_;
    const std::wstring entryName_;
    // Made when first asked: few entries are.
    mutable std::unique_ptr<const RemoteId> entryRemoteId_;
    bool following_ = true;
};

}  // namespace mdl
