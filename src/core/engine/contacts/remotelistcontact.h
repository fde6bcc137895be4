#pragma once

#include <memory>

#include "engine/contacts/listcontact.h"
#include "sipstack/message/uri.h"

namespace mdl {

class IUserAccount;

// An entry of the server's contact list, backed by the presentity the presence-list
// subscription keeps for it: its identity and card address follow the presence documents
// (the preferred URI supplies number and address, the entry's name stays) until the entry ends.
// GUI thread only.
class RemoteListContact final : public ListContact {
public:
    RemoteListContact(IUserAccount& account, const sip::Uri& uri,
                      std::shared_ptr<Presentity> presentity);
    ~RemoteListContact() override;

    // The list's URI with the entry's name.
    const RemoteId& GetEntryRemoteId() const override { return entryRemoteId_; }
    // Stops following documents; the record and the presentity stay, nothing fires.
    void OnSubscriptionSignal(long code, const std::wstring& detail) override;

protected:
    void OnPresentityDocument() override;

private:
    static RemoteId ListIdentity(IUserAccount& account, const sip::Uri& uri,
                                 const Presentity& presentity);

    IUserAccount& account_;
    RemoteId entryRemoteId_;
    bool following_ = true;
};

}  // namespace mdl
