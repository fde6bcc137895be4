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
    // The list's URI with the name the list gives the entry, made when first asked.
    const RemoteId& GetEntryRemoteId() const override;
    // Stops following documents; the record and the presentity stay, nothing fires.
    void OnSubscriptionSignal(long code, const std::wstring& detail) override;

protected:
    void OnPresentityDocument() override;

private:
    static RemoteId ListIdentity(IUserAccount& account, const sip::Uri& uri,
                                 const Presentity& presentity);

    // The presentity, which the entry holds as a list contact, stays for the entry's life: its
    // URI is the entry's, its name the entry's name.
    const Presentity& Watched() const { return *WatchedPresentity(); }

    IUserAccount& account_;
    // Made when first asked: few entries are.
    mutable std::unique_ptr<const RemoteId> entryRemoteId_;
    bool following_ = true;
};

}  // namespace mdl
