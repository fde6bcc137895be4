/*
 * Reads, sets and clears one diversion number on the server and holds the last number a reply
 * gave. Fetching and setting have separate exchanges, and so separate statuses, but both run
 * through Start and end in Apply. A reply to a set therefore updates the held number just as a
 * fetched one does, and the number passed to SetDiversionNumber is not stored until such a reply
 * arrives.
 */
#include "engine/presence/diversionmanager.h"

#include "engine/presence/resturl.h"
#include "engine/rest/apirequestqueue.h"
#include "orliskutils/textconversion.h"
#include "orliskutils/urlescape.h"
#include "orliskutils/urlquery.h"
#include "xml/internalexception.h"
#include "xml/parseexception.h"
#include "xml/parsesaxdocument.h"
#include "xml/saxtoken.h"
#include "xml/xmltoken.h"

namespace mdl::diversion {

namespace {

constexpr const wchar_t* kXml = L"application/xml; charset=utf-8";

// Accepts the document element by its local name alone, whatever its namespace, and lets an
// XmlToken write the content into the caller's string. For another name it returns null and the
// string stays empty.
class XmlDiversionDocument final : public SaxToken {
public:
    explicit XmlDiversionDocument(std::wstring& number) : number_(number) {}
    std::shared_ptr<SaxToken> CreateChild(const SaxName& name, const SaxAttributes&) override {
        if (name.localName != L"diversion-number") return nullptr;
        return std::make_shared<XmlToken<std::wstring&>>(number_);
    }

private:
    // Refers to the caller's string, which has to outlive the parse.
    std::wstring& number_;
};

}  // namespace

DiversionManager::DiversionManager(std::weak_ptr<IHttpManager> http,
                                   const IUserTicketManager& tickets)
    : tickets_(tickets), queue_(qmxapi::MakeApiRequestQueue(std::move(http))) {}

DiversionManager::~DiversionManager() = default;

IDiversionManager::Connection DiversionManager::ConnectFetchStatus(StatusSlot slot) {
    return fetch_.ConnectStatus(std::move(slot));
}

IDiversionManager::Connection DiversionManager::ConnectSetStatus(StatusSlot slot) {
    return set_.ConnectStatus(std::move(slot));
}

IDiversionManager::Connection DiversionManager::ConnectDiversionNumberChanged(
    std::function<void(std::wstring number)> slot) {
    return std::make_shared<boost::signals2::scoped_connection>(
        numberChanged_.connect(std::move(slot)));
}

std::wstring DiversionManager::Url(const std::wstring& server, const std::wstring& domain,
                                   const std::wstring& userId) const {
    return request::RestUrl(server, L"diversion", {domain, userId});
}

// The body is empty for each method, a post included, because the values of a set travel in the
// query.
void DiversionManager::Start(Exchange& exchange, const std::wstring& url, Exchange::Send send) {
    const bool post = send == &qmxapi::IApiRequest::Post;
    exchange.Start(*queue_, url, kXml, send, post ? kXml : L"", {},
                   [this](const std::string& body) { return Apply(body); });
}

void DiversionManager::FetchDiversionNumber(const std::wstring& server, const std::wstring& domain,
                                            const std::wstring& userId,
                                            const std::wstring& ticket) {
    Start(fetch_, request::WithTicket(Url(server, domain, userId), ticket, tickets_),
          &qmxapi::IApiRequest::Get);
}

void DiversionManager::SetDiversionNumber(const std::wstring& server, const std::wstring& domain,
                                          const std::wstring& userId, const std::wstring& ticket,
                                          const std::wstring& phoneNumber, bool activityScoped) {
    const std::wstring url = Url(server, domain, userId);
    // An empty number removes the diversion with a delete request; `activityScoped` plays no part
    // then.
    if (phoneNumber.empty()) {
        Start(set_, request::WithTicket(url, ticket, tickets_), &qmxapi::IApiRequest::Delete);
        return;
    }
    orlisk::UrlQuery query(url);
    // This parameter goes in first so that the address already has a query when the literal
    // "&activityScoped=" is appended below, whether or not WithTicket added anything.
    query.AddParameter(L"phoneNumber", orlisk::UrlEscape(phoneNumber, true));
    std::wstring withTicket = request::WithTicket(query.ToString(), ticket, tickets_);
    withTicket += activityScoped ? L"&activityScoped=true" : L"&activityScoped=false";
    Start(set_, withTicket, &qmxapi::IApiRequest::Post);
}

bool DiversionManager::Apply(const std::string& body) {
    const auto number = ParseDiversionDocument(body);
    if (!number) return false;
    // An empty number is a value like another: with 100 held, a reply with an empty element clears
    // number_ and signals the empty text. The same number again signals nothing.
    if (*number != number_) {
        // Stored before the signal, so a slot that calls GetDiversionNumber gets the new value.
        number_ = *number;
        numberChanged_(number_);
    }
    return true;
}

std::optional<std::wstring> DiversionManager::ParseDiversionDocument(
    const std::string& utf8Document) {
    std::wstring number;
    try {
        ParseSaxDocument(L"DiversionManager::ParseDiversionDocument", utf8Document,
                         std::make_shared<XmlDiversionDocument>(number));
    } catch (const XMLSAX::ParseException&) {
        // Whatever was read before the error is dropped with the local string. Nullopt means an
        // unreadable body and makes Apply keep the held number, whereas an empty string would
        // replace it.
        return std::nullopt;
    } catch (const XMLSAX::InternalException&) {
        return std::nullopt;
    }
    return number;
}

}  // namespace mdl::diversion
