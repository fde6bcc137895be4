/*
 * Exchanges the whole list of activity diversions with the server as one XML document and holds
 * the list from the last readable reply. Fetching and setting use the same address but separate
 * exchanges, and both pass their reply to Apply, which parses, compares, stores and signals.
 * Parsing goes through two nested SAX tokens that fill one vector by reference; writing builds the
 * same document shape as a string.
 */
#include "engine/presence/diversionmappingmanager.h"

#include "engine/presence/resturl.h"
#include "engine/rest/apirequestqueue.h"
#include "orliskutils/stringutils.h"
#include "xml/internalexception.h"
#include "xml/parseexception.h"
#include "xml/parsesaxdocument.h"
#include "xml/saxattributes.h"
#include "xml/saxtoken.h"

namespace mdl::diversion {

namespace {

constexpr const wchar_t* kXml = L"application/xml; charset=utf-8";

// Handles the children of the root element. Each mapping is complete once its start tag is seen,
// since both values are attributes, so it is appended at once, in document order, and no token is
// needed for its content.
class XmlDiversionMappings final : public SaxToken {
public:
    explicit XmlDiversionMappings(IDiversionMappingManager::Mappings& mappings)
        : mappings_(mappings) {}
    std::shared_ptr<SaxToken> CreateChild(const SaxName& name,
                                          const SaxAttributes& attributes) override {
        // A missing attribute becomes an empty text and the mapping is still kept. Elements with
        // other names are skipped.
        if (name.localName == L"diversion-mapping")
            mappings_.emplace_back(attributes.GetValueOrEmpty(L"activityId"),
                                   attributes.GetValueOrEmpty(L"phoneNumber"));
        return nullptr;
    }

private:
    IDiversionMappingManager::Mappings& mappings_;
};

// Matches the root element by local name only, so the namespace is not checked on reading although
// it is written on sending. Another root gets no child token, which leaves the list empty instead
// of failing.
class XmlDiversionMappingsDocument final : public SaxToken {
public:
    explicit XmlDiversionMappingsDocument(IDiversionMappingManager::Mappings& mappings)
        : mappings_(mappings) {}
    std::shared_ptr<SaxToken> CreateChild(const SaxName& name, const SaxAttributes&) override {
        if (name.localName != L"diversion-mappings") return nullptr;
        return std::make_shared<XmlDiversionMappings>(mappings_);
    }

private:
    // The same vector is passed down to the inner token; it belongs to the parse function and has
    // to outlive both tokens.
    IDiversionMappingManager::Mappings& mappings_;
};

}  // namespace

DiversionMappingManager::DiversionMappingManager(std::weak_ptr<IHttpManager> http,
                                                 const IUserTicketManager& tickets)
    : tickets_(tickets), queue_(qmxapi::MakeApiRequestQueue(std::move(http))) {}

DiversionMappingManager::~DiversionMappingManager() = default;

IDiversionMappingManager::Connection DiversionMappingManager::ConnectFetchStatus(StatusSlot slot) {
    return fetch_.ConnectStatus(std::move(slot));
}

IDiversionMappingManager::Connection DiversionMappingManager::ConnectSetStatus(StatusSlot slot) {
    return set_.ConnectStatus(std::move(slot));
}

IDiversionMappingManager::Connection DiversionMappingManager::ConnectMappingsChanged(
    std::function<void(const Mappings&)> slot) {
    // The caller must keep the returned pointer, because the slot is disconnected when its last
    // copy goes.
    return std::make_shared<boost::signals2::scoped_connection>(
        mappingsChanged_.connect(std::move(slot)));
}

std::wstring DiversionMappingManager::Url(const std::wstring& server, const std::wstring& domain,
                                          const std::wstring& userId,
                                          const std::wstring& ticket) const {
    return request::WithTicket(
        request::RestUrl(server, L"activitydiversionmapping", {domain, userId}), ticket, tickets_);
}

void DiversionMappingManager::FetchMappings(const std::wstring& server, const std::wstring& domain,
                                            const std::wstring& userId,
                                            const std::wstring& ticket) {
    fetch_.Start(*queue_, Url(server, domain, userId, ticket), kXml, &qmxapi::IApiRequest::Get, L"",
                 {}, [this](const std::string& body) { return Apply(body); });
}

void DiversionMappingManager::SetMappings(const std::wstring& server, const std::wstring& domain,
                                          const std::wstring& userId, const std::wstring& ticket,
                                          const Mappings& mappings) {
    // The body is built during this call, so the caller's list need not outlive it. That list is
    // not stored: mappings_ changes only when the reply reads, and then to what the reply holds.
    set_.Start(*queue_, Url(server, domain, userId, ticket), kXml, &qmxapi::IApiRequest::Post, kXml,
               WriteDiversionMappingsDocument(mappings),
               [this](const std::string& body) { return Apply(body); });
}

bool DiversionMappingManager::Apply(const std::string& body) {
    auto mappings = ParseDiversionMappingsDocument(body);
    if (!mappings) return false;
    // Order counts: if A, B is held and the reply lists B, A, it is stored and signalled as a
    // change.
    if (*mappings != mappings_) {
        // The parsed list is moved into place before the signal, so slots and GetMappings see the
        // same new content.
        mappings_ = std::move(*mappings);
        mappingsChanged_(mappings_);
    }
    return true;
}

std::optional<IDiversionMappingManager::Mappings>
DiversionMappingManager::ParseDiversionMappingsDocument(const std::string& utf8Document) {
    // Filled while parsing, so an error halfway leaves some mappings in it. Both handlers return
    // nullopt instead, and Apply then keeps the list it holds.
    Mappings mappings;
    try {
        ParseSaxDocument(L"DiversionMappingManager::ParseDiversionMappingsDocument", utf8Document,
                         std::make_shared<XmlDiversionMappingsDocument>(mappings));
    } catch (const XMLSAX::ParseException&) {
        return std::nullopt;
    } catch (const XMLSAX::InternalException&) {
        return std::nullopt;
    }
    return mappings;
}

// An empty list still gives a root element, with nothing in it. Values are escaped because a quote
// inside a phone number would otherwise end its attribute early and spoil the document.
std::string DiversionMappingManager::WriteDiversionMappingsDocument(const Mappings& mappings) {
    std::string out = std::string("<diversion-mappings xmlns=\"") + kNamespace + "\">";
    for (const auto& mapping : mappings) {
        out += "<diversion-mapping activityId=\"" +
               orlisk::XmlAttributeEscapeUtf8(mapping.GetActivityId()) + "\" phoneNumber=\"" +
               orlisk::XmlAttributeEscapeUtf8(mapping.GetPhoneNumber()) + "\"/>";
    }
    return out + "</diversion-mappings>";
}

}  // namespace mdl::diversion
