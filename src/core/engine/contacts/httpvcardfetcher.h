#pragma once

#include <memory>
#include <string>

#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>

#include "engine/core/contactinfo.h"
#include "engine/http/httprequest.h"
#include "engine/http/storemempolicy.h"

namespace mdl {

class IHttpAccount;

// One HTTP GET of an RDF vCard, and the reading of vCard bodies into contact records. The
// request carries the account's credentials or ticket only when the address is one of the
// server's own origins; card addresses come from presence documents and other vCards, so
// anywhere else it goes bare. GUI thread; one fetcher per fetch.
class HttpVcardFetcher {
public:
    using FinishedSlot = std::function<void(long status)>;

    HttpVcardFetcher(IHttpAccount& account, const std::wstring& url);
    HttpVcardFetcher(const HttpVcardFetcher&) = delete;
    HttpVcardFetcher& operator=(const HttpVcardFetcher&) = delete;
    ~HttpVcardFetcher();

    // The slot gets the HTTP status: 200 on success, the failing status otherwise. Once per
    // fetcher, before Start; never called after the fetcher is destroyed.
    boost::signals2::connection ConnectOnFinished(FinishedSlot slot);
    void Start();
    std::string GetResponseBody();
    // The received body read as a vCard. Throws XMLSAX::ParseException for a body that is not
    // a well-formed document (external entities and DTDs included), XMLSAX::InternalException
    // when no parser can be made.
    std::unique_ptr<mdl::ContactInfo> ContactInfo();
    // The same for a body at hand (the vCard cache's copy).
    static std::unique_ptr<mdl::ContactInfo> ConvertToContactInfo(const std::string& body);

private:
    std::unique_ptr<HttpRequest<StoreMemPolicy>> request_;
    boost::signals2::scoped_connection successConnection_;
    boost::signals2::scoped_connection failureConnection_;
    boost::signals2::signal<void(long)> finished_;
};

}  // namespace mdl
