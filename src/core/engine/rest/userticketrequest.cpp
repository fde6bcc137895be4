#include "engine/rest/userticketrequest.h"

#include <vector>

#include "xml/parsesaxdocument.h"
#include "xml/xmltoken.h"

// The tokens of the ticket document:
//   <userTicket>
//     <token>T</token>
//     <allowedApis><api>CONTACT</api><api>CALLS</api>...</allowedApis>
//   </userTicket>
// Element names are matched exactly and without a namespace.
namespace mdl::xml {

namespace userticket::allowedapis::api {
namespace {

// <api>: its text is appended to the document's APIs.
class XmlApi final : public SaxToken {
public:
    explicit XmlApi(std::vector<std::wstring>& apis) : apis_(apis) {}
    void SetValue(const std::wstring& value) override { apis_.push_back(value); }

private:
    std::vector<std::wstring>& apis_;
};

}  // namespace
}  // namespace userticket::allowedapis::api

namespace userticket::allowedapis {
namespace {

// <allowedApis>: only holds the <api> elements.
class XmlAllowedApis final : public SaxToken {
public:
    explicit XmlAllowedApis(std::vector<std::wstring>& apis) : apis_(apis) {}
    std::shared_ptr<SaxToken> CreateChild(const SaxName& name, const SaxAttributes&) override {
        if (name.Is(L"", L"api")) return std::make_shared<api::XmlApi>(apis_);
        return nullptr;
    }

private:
    std::vector<std::wstring>& apis_;
};

}  // namespace
}  // namespace userticket::allowedapis

namespace userticket {
namespace {

// <token>: its text is the document's token.
class XmlToken final : public ::XmlToken<std::wstring&> {
public:
    using ::XmlToken<std::wstring&>::XmlToken;
};

// <userTicket>: starts a ticket, with an empty list of APIs.
class XmlUserTicket final : public SaxToken {
public:
    explicit XmlUserTicket(UserTicketDocument& document) : document_(document) {
        document_.apis.clear();
    }
    std::shared_ptr<SaxToken> CreateChild(const SaxName& name, const SaxAttributes&) override {
        if (name.Is(L"", L"token")) return std::make_shared<XmlToken>(document_.token);
        if (name.Is(L"", L"allowedApis"))
            return std::make_shared<allowedapis::XmlAllowedApis>(document_.apis);
        return nullptr;
    }

private:
    UserTicketDocument& document_;
};

}  // namespace
}  // namespace userticket

namespace {

// The document itself, whose root element is <userTicket>.
class XmlDocument final : public SaxToken {
public:
    explicit XmlDocument(UserTicketDocument& document) : document_(document) {}
    std::shared_ptr<SaxToken> CreateChild(const SaxName& name, const SaxAttributes&) override {
        if (name.Is(L"", L"userTicket"))
            return std::make_shared<userticket::XmlUserTicket>(document_);
        return nullptr;
    }

private:
    UserTicketDocument& document_;
};

}  // namespace
}  // namespace mdl::xml

namespace mdl {

UserTicketRequest::UserTicketRequest(std::weak_ptr<HttpManager> manager, const std::wstring& user,
                                     const std::wstring& password, const std::wstring& url,
                                     SuccessCallback onSuccess, FailureCallback onFailure)
    : HttpRequest(std::move(manager), user, password, url, std::move(onSuccess),
                  std::move(onFailure)) {
    Post(L"application/xml");
}

UserTicketDocument UserTicketRequest::ParseResponse() {
    UserTicketDocument document;
    // The reply carries a ticket: a failing reply is not written to the log.
    ParseSaxDocument(L"UserTicketRequest", GetResponseBody(),
                     std::make_shared<xml::XmlDocument>(document), SaxDocumentLog::Omit);
    return document;
}

}  // namespace mdl
