#pragma once

#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "engine/http/ihttprequest.h"

namespace mdl {

class HttpManager;
class HttpTransfer;
class IHttpAccount;

// The common part of every HTTP request: options, credentials, start, and the reports the HTTP
// manager delivers (header lines, chunks, the end of the transfer). Lives on the HTTP manager's
// owner thread. Bodies are kept by the store policy that HttpRequest joins to it.
class HttpRequestBase : public IHttpRequest {
public:
    using SuccessCallback = std::function<void(long status)>;
    using FailureCallback = std::function<void(int transferCode, long status)>;

    ~HttpRequestBase() override;
    HttpRequestBase(const HttpRequestBase&) = delete;
    HttpRequestBase& operator=(const HttpRequestBase&) = delete;

    boost::signals2::connection ConnectOnSuccess(std::function<void(long)> slot) override;
    boost::signals2::connection ConnectOnFailure(std::function<void(int, long)> slot) override;
    boost::signals2::connection ConnectOnData(
        std::function<void(const std::vector<char>&)> slot) override;

    std::string GetUrl() override;
    void Get() override;
    void Put() override;
    void Delete() override;
    void Post() override;
    void Post(const std::wstring& contentType) override;
    void Search(const std::wstring& contentType) override;
    void AddHeader(const std::wstring& line) override;
    std::list<std::wstring> GetHeaders() override;
    void SetTimeout(long seconds) override;
    // Before the start: only https, redirections included; any other address fails the request
    // without a connection, with a log line.
    void RequireHttps();

    // Delivered by the HTTP manager on the owner thread.
    void OnHeaderLine(const std::string& line);
    virtual void OnWrite(const std::vector<char>& chunk);
    // May destroy the request (its handlers may release it).
    void OnTransferDone(int transferCode, long status);
    virtual std::string OnRead();

protected:
    // Without credentials.
    HttpRequestBase(std::weak_ptr<HttpManager> manager, const std::wstring& url,
                    SuccessCallback onSuccess = {}, FailureCallback onFailure = {});
    // With the user and password the server may ask for (Basic or Digest), over https only: a
    // plain http URL gets no credentials at all. An empty user and password sign in as the
    // system's user (HTTP Negotiate with the Kerberos ticket), again over https only.
    HttpRequestBase(std::weak_ptr<HttpManager> manager, const std::wstring& user,
                    const std::wstring& password, const std::wstring& url,
                    SuccessCallback onSuccess, FailureCallback onFailure);
    // On the account's engine, authenticated as the account: with its device activation ticket
    // (the URL's parameter "t") when it has one, otherwise with its credentials. Neither is
    // given to a URL outside the server's own https origins (ServerOrigins). Throws
    // SettingNotFound when the credentials are needed and the account has no user name.
    HttpRequestBase(IHttpAccount& account, const std::wstring& url, SuccessCallback onSuccess,
                    FailureCallback onFailure);

    bool HasDataListener() const;
    void EmitData(const std::vector<char>& chunk);
    void SetCredentials(const std::wstring& user, const std::wstring& password);

private:
    struct Signals;
    void SetAccountCredentials(IHttpAccount& account);
    void SetSystemSignIn();
    void SetDefaultOptions();
    bool IsHttps() const;
    // Steps common to every start; `method` sets the method's own options.
    void Start(const std::function<void(HttpTransfer&)>& method);
    void SetBodyOptions(HttpTransfer& transfer);

    // Shared, so that a handler that destroys the request does not destroy a signal while it
    // is being emitted.
    std::shared_ptr<Signals> signals_;
    std::weak_ptr<HttpManager> manager_;
    SuccessCallback onSuccess_;
    FailureCallback onFailure_;
    std::wstring url_;
    std::shared_ptr<HttpTransfer> transfer_;  // until the start
    std::list<std::string> headers_;
};

}  // namespace mdl
