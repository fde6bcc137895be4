#pragma once

#include <functional>
#include <memory>
#include <string>

#include <boost/signals2/connection.hpp>

#include "engine/history/historydocument.h"

namespace mdl {

class IHttpRequest;

namespace qmxapi {
class IApiRequest;
class IApiRequestQueue;
}  // namespace qmxapi

// One exchange with the communication history resource through the server API queue (tickets of
// the communication log area), its reply read into a HistoryDocument. Only status 200 with a
// readable reply is a success; any other status, and a reply that is not well-formed XML (then
// with status 200 as received), goes to the failure callback, so a broken reply never counts as
// history. Sent once; the owner deletes it after a callback has run or to abandon it, which
// silences both callbacks. GUI thread.
class CommHistoryRequest {
public:
    using SuccessCallback = std::function<void(long status)>;
    using FailureCallback = std::function<void(int transferCode, long status)>;

    // Nothing is sent until Get, Put or Delete. `address` carries its query already.
    CommHistoryRequest(qmxapi::IApiRequestQueue& queue, const std::wstring& address,
                       SuccessCallback onSuccess, FailureCallback onFailure);
    ~CommHistoryRequest();
    CommHistoryRequest(const CommHistoryRequest&) = delete;
    CommHistoryRequest& operator=(const CommHistoryRequest&) = delete;

    void Get();
    void Put();
    void Delete();

    // The reply; meaningful after a success.
    const std::shared_ptr<commhist::HistoryDocument>& GetDocument() const { return document_; }

private:
    void OnCompleted(long status, long transferCode, const std::shared_ptr<IHttpRequest>& http);

    std::shared_ptr<commhist::HistoryDocument> document_;
    std::shared_ptr<qmxapi::IApiRequest> request_;
    boost::signals2::scoped_connection completed_;
    SuccessCallback onSuccess_;
    FailureCallback onFailure_;
};

}  // namespace mdl
