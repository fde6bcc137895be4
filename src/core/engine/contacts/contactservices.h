#pragma once

#include <utility>

#include "engine/contacts/knownnames.h"
#include "engine/core/icontactservices.h"

namespace mdl {

class IHttpAccount;
class IUserAccount;

// The account's contact services over its HTTP: the server base of the provisioned
// configuration (the "/server/address" setting while there is none), guarded GETs, the RDF
// vCard reader, and the names of the members its contact lists hold. The account and the cache
// outlive it. GUI thread only.
class ContactServices final : public IContactServices {
public:
    // `cache` may be null.
    ContactServices(IUserAccount& account, IHttpAccount& http, IVcardCache* cache);

    std::wstring GetServerBaseUrl() override;
    IVcardCache* GetVcardCache() override { return cache_; }
    // The account's cache arrives after the account is built; null fetches every card afresh.
    void SetVcardCache(IVcardCache* cache) { cache_ = cache; }
    std::unique_ptr<IFetch> Fetch(const std::wstring& url, Done done) override;
    std::unique_ptr<ContactInfo> ReadVcard(const std::string& body) override;
    std::wstring KnownName(const RemoteId& party) override { return names_.NameOf(party); }
    boost::signals2::connection ConnectNamesFiled(std::function<void()> slot) override {
        return names_.ConnectAdded(std::move(slot));
    }
    // Where the account's contact lists enter their members.
    KnownNames& GetKnownNames() { return names_; }

private:
    IUserAccount& account_;
    IHttpAccount& http_;
    IVcardCache* cache_;
    KnownNames names_;
};

}  // namespace mdl
