/*
 * Reads the server's answer about a zone's offset into document_, from which Report passes the
 * offset on to the result callback with the HTTP status.
 */
#include "engine/presence/offsetwhenrequest.h"

#include "engine/presence/timezonexml.h"

namespace mdl::timezone {

OffsetWhenRequest::OffsetWhenRequest(qmxapi::IApiRequestQueue& queue, const std::wstring& url,
                                     Done done)
    : TimeZoneRequest(queue, url, std::move(done)) {}

bool OffsetWhenRequest::Parse(const std::string& body) {
    return xml::ReadOffsetWhen(body, document_);
}

void OffsetWhenRequest::Report(long status) { result_(status, document_.offset); }

}  // namespace mdl::timezone
