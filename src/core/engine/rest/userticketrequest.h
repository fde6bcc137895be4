#pragma once

#include <memory>
#include <string>

#include "engine/http/httprequest.h"
#include "engine/rest/userticketdocument.h"

namespace mdl {

// One request to the ticket API: a POST with the account's credentials that starts as soon as it
// is made, and the reader of its reply, the ticket document. Owned by the user-ticket manager
// while the fetch runs; lives on the GUI thread.
class UserTicketRequest final : public HttpRequest<StoreMemPolicy> {
public:
    UserTicketRequest(std::weak_ptr<HttpManager> manager, const std::wstring& user,
                      const std::wstring& password, const std::wstring& url,
                      SuccessCallback onSuccess, FailureCallback onFailure);

    // The reply read as a ticket document (an empty element leaves its field empty; elements
    // other than those of the document are skipped). Throws XMLSAX::ParseException when the
    // reply is not a well-formed XML document.
    UserTicketDocument ParseResponse();
};

}  // namespace mdl
