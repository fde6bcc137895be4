/*
 * Fills one document from the body of a 200 and hands that same document to the listeners with
 * whatever status came, so after a 404 they get an empty document, not a null pointer.
 */
#include "engine/presence/timezonesrequest.h"

#include "engine/presence/timezonedocument.h"
#include "engine/presence/timezonexml.h"

namespace mdl::timezone {

TimeZonesRequest::TimeZonesRequest(qmxapi::IApiRequestQueue& queue, const std::wstring& url,
                                   Done done)
    : TimeZoneRequest(queue, url, std::move(done)),
      document_(std::make_shared<TimeZoneDocument>()) {}

bool TimeZonesRequest::Parse(const std::string& body) {
    return xml::ReadTimeZones(body, *document_);
}

void TimeZonesRequest::Report(long status) { result_(status, document_); }

}  // namespace mdl::timezone
