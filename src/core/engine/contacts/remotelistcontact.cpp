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
      entryRemoteId_(uri, presentity->GetName()),
      followed_(std::move(presentity)) {
    documentConnection_ = followed_->ConnectDocumentChanged(
        [this, uri, weak = std::weak_ptr<Presentity>(followed_)] { OnDocument(uri, weak); });
}

RemoteListContact::~RemoteListContact() { documentConnection_.disconnect(); }

void RemoteListContact::OnSubscriptionSignal(long, const std::wstring&) {
    documentConnection_.disconnect();
    followed_.reset();
}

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

void RemoteListContact::OnDocument(const sip::Uri& uri,
                                   const std::weak_ptr<Presentity>& presentity) {
    const auto watched = presentity.lock();
    if (!watched) return;
    const RemoteId fresh = ListIdentity(account_, uri, *watched);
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
