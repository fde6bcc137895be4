#pragma once

#include <list>
#include <memory>
#include <string>

#include "engine/rest/iapirequest.h"

namespace mdl {
class AsyncExec;
class IHttpManager;
class IUserTicketManager;
}  // namespace mdl

namespace mdl::qmxapi {

class ApiRequestQueue;

// A REST request: sends its URL (with the ticket of its API area added at each sending) through
// the HTTP manager, and after an HTTP 403 retries once 10 s later; when the retry is refused too,
// asks the ticket manager once for new tickets and runs again when they arrive. Made by an
// ApiRequestQueue and owned by its creator; lives on the GUI thread, where its HTTP requests,
// timer and ticket manager report.
class ApiRequest final : public IApiRequest, public std::enable_shared_from_this<ApiRequest> {
public:
    // `tickets` may be null (no ticket handling) and must otherwise outlive the request.
    ApiRequest(std::weak_ptr<ApiRequestQueue> queue, std::weak_ptr<IHttpManager> httpManager,
               IUserTicketManager* tickets, std::wstring url, int area);
    ~ApiRequest() override;
    ApiRequest(const ApiRequest&) = delete;
    ApiRequest& operator=(const ApiRequest&) = delete;

    void SetBody(const std::wstring& contentType, const std::string& body) override;
    void SetBody(const std::wstring& contentType, const std::wstring& body) override;
    void AddHeader(const std::wstring& name, const std::wstring& value) override;
    void Get() override;
    void Put() override;
    void Post() override;
    void Delete() override;
    boost::signals2::connection ConnectOnCompleted(CompletedSlot slot) override;
    void RemoveFromQueue() override;
    void SetUserData(std::any value) override;
    std::any GetUserData() const override;

    // Called by the queue when the request's turn comes: sends it.
    void Execute();

private:
    struct Signals;
    using Connection = std::shared_ptr<boost::signals2::scoped_connection>;

    void Start(const wchar_t* method);
    std::wstring UrlToSend() const;
    void OnSuccess(long status);
    void OnFailure(int transferCode, long status);
    void OnTicketsFetched(long status, long transferCode);
    bool ScheduleRetry();
    void OnRetryDue();
    bool AwaitTickets();
    // Leaves the queue and fires the completion signal.
    void Finish(long status, long transferCode);
    void LeaveQueue();

    std::weak_ptr<ApiRequestQueue> queue_;
    std::weak_ptr<IHttpManager> httpManager_;
    IUserTicketManager* tickets_;
    const std::wstring url_;
    const int area_;
    std::shared_ptr<Signals> signals_;
    std::string body_;
    std::wstring method_;
    std::list<std::wstring> headers_;
    std::any userData_;
    Connection successConnection_;
    Connection failureConnection_;
    Connection ticketsConnection_;
    std::shared_ptr<IHttpRequest> httpRequest_;
    int attempts_ = 0;
    std::unique_ptr<AsyncExec> retryTimer_;
    // One ticket fetch per request life; while it runs the request waits and keeps its place.
    bool ticketFetchUsed_ = false;
    bool waitingForTickets_ = false;
};

}  // namespace mdl::qmxapi
