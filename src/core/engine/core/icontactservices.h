#pragma once

#include <functional>
#include <memory>
#include <string>

#include <boost/signals2/connection.hpp>

namespace mdl {

struct ContactInfo;
class IVcardCache;
class RemoteId;

// What contacts need of their account to learn who a party is: where the server keeps its
// cards, the account's vCard and picture cache, GETs of cards and pictures, the reading of
// cards, and the names the account's contact lists give their members. The contacts layer
// implements it over the account's HTTP; the account owns it and outlives its contacts. GUI
// thread only.
class IContactServices {
public:
    // HTTP status (200 and the other 2xx on success) and the body received.
    using Done = std::function<void(long status, const std::string& body)>;

    // A running GET; destroying it cancels it, so its completion never arrives. It may be
    // destroyed from inside its own completion.
    class IFetch {
    public:
        virtual ~IFetch() = default;
    };

    virtual ~IContactServices() = default;

    // The server's base address for its own card addresses; empty when none is known.
    virtual std::wstring GetServerBaseUrl() = 0;
    // Null while the account has no cache.
    virtual IVcardCache* GetVcardCache() = 0;
    // Starts a GET of a card or picture. Credentials or tickets go only to the server's own
    // origins: these addresses come from presence documents and other cards.
    virtual std::unique_ptr<IFetch> Fetch(const std::wstring& url, Done done) = 0;
    // Reads an RDF vCard body; throws the XML reader's exceptions for a body that does not read.
    virtual std::unique_ptr<ContactInfo> ReadVcard(const std::string& body) = 0;
    // The name a member of the account's contact lists with the party's address (else number)
    // has; empty when no member is known by either.
    virtual std::wstring KnownName(const RemoteId& party) = 0;
    // Runs `slot` whenever the lists have filed members, after which KnownName may answer
    // otherwise.
    virtual boost::signals2::connection ConnectNamesFiled(std::function<void()> slot) = 0;
};

}  // namespace mdl
