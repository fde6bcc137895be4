#pragma once

#include <functional>
#include <list>
#include <string>
#include <vector>

#include <boost/signals2/connection.hpp>

namespace mdl {

// One HTTP exchange with a server. Created, configured, started and destroyed on the thread that
// owns the HTTP manager (the GUI thread); the transfer runs on the HTTP thread. Success means
// transfer result 0 and a status from 200 to 299; everything else is a failure carrying
// (result code, status), status 0 when the transfer itself failed. Destroying a running request
// cancels it: nothing more is reported.
class IHttpRequest {
public:
    virtual ~IHttpRequest() = default;

    virtual boost::signals2::connection ConnectOnSuccess(std::function<void(long status)> slot) = 0;
    virtual boost::signals2::connection ConnectOnFailure(
        std::function<void(int transferCode, long status)> slot) = 0;
    // With a data slot connected, received chunks go to it and are not stored.
    virtual boost::signals2::connection ConnectOnData(
        std::function<void(const std::vector<char>& chunk)> slot) = 0;

    // The body received so far; valid while the request lives.
    virtual const std::string& GetResponseBody() = 0;
    virtual void SetRequestBody(const std::string& body) = 0;
    // The URL as UTF-8.
    virtual std::string GetUrl() = 0;

    // Start operations; a request is started once.
    virtual void Get() = 0;
    virtual void Put() = 0;
    virtual void Delete() = 0;
    virtual void Post() = 0;
    virtual void Post(const std::wstring& contentType) = 0;
    virtual void Search(const std::wstring& contentType) = 0;

    // A whole header line, e.g. "Accept: application/xml". Before the start these are the
    // request's lines; afterwards GetHeaders holds the last response's status and header lines.
    virtual void AddHeader(const std::wstring& line) = 0;
    virtual std::list<std::wstring> GetHeaders() = 0;
    // Time limit of the whole transfer [s]; only before the start.
    virtual void SetTimeout(long seconds) = 0;
};

}  // namespace mdl
