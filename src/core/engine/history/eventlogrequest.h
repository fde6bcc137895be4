#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/history/logevents.h"
#include "engine/http/httprequest.h"

namespace mdl {
class IHttpAccount;
}

namespace mdl::eventlog {

// One GET of the call event log in the account's name (its credentials go only to the server's
// own https origins), sent as soon as it is made; the reply is read with GetLogEvents after the
// success handler ran. Owned by the call event log service; GUI thread.
class EventLogRequest final : public HttpRequest<StoreMemPolicy> {
public:
    EventLogRequest(IHttpAccount& account, const std::wstring& address, const std::wstring& suffix,
                    SuccessCallback onSuccess, FailureCallback onFailure);

    // Reads the reply against `stored`, the log the service holds: a complete reply keeps only
    // the events that differ from the stored event in the same place. An event kept in place
    // takes its fingerprint from `storedFingerprints` (LogEventFingerprint of each stored event,
    // in order) when the caller keeps them, instead of one computed again. Throws
    // XMLSAX::ParseException when it is not a well-formed document, so that a broken reply is
    // never taken for the log; a document with another root reads as a partial, empty log.
    LogEvents& GetLogEvents(const std::vector<LogEvent>& stored = {},
                            const std::vector<std::uint64_t>& storedFingerprints = {});

private:
    LogEvents result_;
};

}  // namespace mdl::eventlog
