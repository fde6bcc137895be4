#include "engine/core/subscribingindividualcontact.h"

#include <utility>

#include "engine/core/iengine.h"
#include "engine/core/iuaservices.h"
#include "engine/core/iuseraccount.h"
#include "sip_manager/ua/ipresenceuac.h"
#include "sip_manager/ua/presentitysubscription.h"

namespace mdl {

SubscribingIndividualContact::SubscribingIndividualContact(IUserAccount& account,
                                                           const sip::NameAddr& nameAddr,
                                                           const RemoteId& remoteId)
    : IndividualContact(account.GetContactServices(), nameAddr, remoteId) {
    Subscribe(account);
}

SubscribingIndividualContact::SubscribingIndividualContact(IUserAccount& account,
                                                           const sip::NameAddr& nameAddr,
                                                           const Contact& other)
    : IndividualContact(nameAddr, other) {
    Subscribe(account);
}

SubscribingIndividualContact::~SubscribingIndividualContact() { documentConnection_.disconnect(); }

void SubscribingIndividualContact::Subscribe(IUserAccount& account) {
    IUAServices* agent = account.GetEngine()->GetUserAgent();
    auto profile = account.GetUserProfile();
    if (!agent || !profile) return;
    auto presentity = agent->GetPresenceUac().Subscribe(GetRemoteId().GetNameAddr().uri(), profile);
    documentConnection_ = presentity->ConnectDocumentChanged([this] { OnDocument(); });
    SetPresentity(std::move(presentity));
}

void SubscribingIndividualContact::OnDocument() {
    const std::wstring card = GetPresentity()->GetCard();
    if (card.empty() || card == GetVcardUrl()) return;
    // The record of the earlier address stays until the new card replaces it.
    SetVcardUrl(card);
    FetchCard(GetRemoteId().GetAddress(), nullptr);
}

}  // namespace mdl
