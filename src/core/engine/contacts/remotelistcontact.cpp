#include "engine/contacts/remotelistcontact.h"

#include "engine/core/addressutils.h"
#include "engine/core/iuseraccount.h"
#include "orliskutils/textconversion.h"
#include "sip_manager/ua/presentity.h"

namespace mdl {

RemoteListContact::RemoteListContact(IUserAccount& account, const sip::Uri& uri,
                                     std::shared_ptr<Presentity> presentity)
    : ListContact(account.GetContactServices(), ListIdentity(account, uri, *presentity),
                  NameAddrToString(uri), presentity),
      account_(account),
      entryRemoteId_(uri, presentity->GetName()) {}

RemoteListContact::~RemoteListContact() = default;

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
    const auto watched = GetPresentity();
    if (!following_ || !watched) return;
    // The entry's identity keeps the list's URI as it came.
    const RemoteId fresh = ListIdentity(account_, entryRemoteId_.GetNameAddr().uri(), *watched);
    if (fresh != GetRemoteId() || watched->GetName() != GetRemoteId().GetDisplayName()) {
        MutableRemoteId() = fresh;
        ClearReferredBy();
        FireChanged();
    }
    const std::wstring card = watched->GetCard();
    if (card != GetVcardUrl()) {
        SetVcardUrl(card);
        RequestVcard();
    }
}

}  // namespace mdl
