#include "engine/contacts/remotelistcontact.h"

#include "engine/core/addressutils.h"
#include "engine/core/iuseraccount.h"
#include "orliskutils/textconversion.h"
#include "sip_manager/ua/presentity.h"

namespace mdl {

RemoteListContact::RemoteListContact(IUserAccount& account, std::shared_ptr<Presentity> presentity)
    : ListContact(account.GetContactServices(),
                  ListIdentity(account, presentity->GetUri(), *presentity), presentity),
      account_(account) {}

RemoteListContact::~RemoteListContact() = default;

std::wstring RemoteListContact::GetId() const { return NameAddrToString(Watched().GetUri()); }

const RemoteId& RemoteListContact::GetEntryRemoteId() const {
    if (!entryRemoteId_) {
        entryRemoteId_ = std::make_unique<const RemoteId>(Watched().GetUri(), Watched().GetName());
    }
    return *entryRemoteId_;
}

void RemoteListContact::OnSubscriptionSignal(long, const std::wstring&) { following_ = false; }

RemoteId RemoteListContact::ListIdentity(IUserAccount& account, const sip::Uri& uri,
                                         const Presentity& presentity) {
    RemoteId identity;
    sip::NameAddr named(uri);
    named.displayName() = orlisk::ToNarrowString(presentity.GetName());
    identity.SetFromNameAddr(named);
    sip::Uri preferred;
    if (presentity.GetPreferredUri(preferred)) {
        sip::NameAddr onSip;
        TelToSipNameAddr(account, sip::NameAddr(preferred), onSip);
        identity.SetFromNameAddr(onSip);
    }
    return identity;
}

void RemoteListContact::OnPresentityDocument() {
    if (!following_) return;
    const Presentity& watched = Watched();
    const RemoteId fresh = ListIdentity(account_, watched.GetUri(), watched);
    if (fresh != GetRemoteId() || watched.GetName() != GetRemoteId().GetDisplayName()) {
        MutableRemoteId() = fresh;
        ClearReferredBy();
        FireChanged();
    }
    const std::wstring card = watched.GetCard();
    if (card != GetVcardUrl()) {
        SetVcardUrl(card);
        RequestVcard();
    }
}

}  // namespace mdl
