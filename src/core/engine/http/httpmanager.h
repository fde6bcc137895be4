#pragma once

#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/http/ihttpmanager.h"

class ThreadSwitcher;

namespace mdl {

class HttpRequestBase;
class HttpTransfer;
class ICertStore;

// Runs every HTTP transfer of the process on one thread of its own (the HTTP thread) over
// libcurl's multi interface. Requests are created, started and destroyed on the owner thread
// (the thread that created the manager, the GUI thread), which is also where everything the
// transfers produce is delivered: header lines, body chunks and the end of each transfer, in
// that order. Work for the HTTP thread goes through a job queue and wakes its wait; results come
// back through a ThreadSwitcher. The engine keeps one manager for the life of the process.
class HttpManager final : public IHttpManager, public std::enable_shared_from_this<HttpManager> {
public:
    // Transfer code of a request abandoned by Reset (libcurl's "aborted by callback").
    static constexpr int kAbandonedTransferCode = 42;
    // Transfer code of a request whose response body outgrew the memory limit (libcurl's
    // "write error").
    static constexpr int kBodyTooLargeCode = 23;
    // Largest response body a request keeps in memory [bytes].
    static constexpr std::size_t kMaxMemoryBodyBytes = 8u << 20;
    // 401 answers one request takes before it ends with the last of them (status 401, transfer
    // code 0): a challenge and a refused answer, a stale nonce renewed, and one spare. A server
    // that keeps challenging (a Digest nonce declared stale every time) would otherwise be
    // answered until the time-out.
    static constexpr int kMaxAuthRounds = 4;

    // Owner thread; starts the HTTP thread. `certStore` is not owned and must outlive the
    // manager.
    HttpManager(const ICertStore* certStore, std::string userAgent);
    // Owner thread. Stops the HTTP thread, waiting a few seconds at most.
    ~HttpManager() override;
    HttpManager(const HttpManager&) = delete;
    HttpManager& operator=(const HttpManager&) = delete;

    // Opens libcurl on the HTTP thread now instead of at the first transfer, so that the
    // dynamic loader's work (libcurl and the two dozen libraries it brings) overlaps what the
    // owner does meanwhile. A request made while it opens waits for it; one made after it could
    // not be opened fails with the reason, as it would have anyway. Owner thread.
    void OpenLibraryAhead();

    std::shared_ptr<IHttpRequest> CreateRequest(const std::wstring& url) override;
    void Reset() override;

    // A switch the Exchange free/busy request reads and clears; Reset sets it again.
    bool IsWebServiceEnabled() const { return webServiceEnabled_; }
    void DisableWebService() { webServiceEnabled_ = false; }
    // Any thread.
    std::string GetUserAgent() const { return userAgent_; }
    // Whether HTTPS servers must prove who they are (the certificate store's setting); any
    // thread.
    bool ChecksCertificates() const;

    // Called by requests only, on the owner thread.
    std::uint64_t NextTransferId() { return nextTransferId_++; }
    void AddRequest(std::shared_ptr<HttpTransfer> transfer, HttpRequestBase* request);
    void RemoveRequest(HttpRequestBase* request);

private:
    struct Worker;
    struct Finished {
        std::uint64_t id;
        int code;
        long status;
    };
    struct Entry {
        std::shared_ptr<HttpTransfer> transfer;
        HttpRequestBase* request;
        bool reported;  // its end was delivered (or it was abandoned)
    };

    Entry* FindLive(std::uint64_t id);
    void DeliverHeader(std::uint64_t id, const std::string& line);
    void DeliverData(std::uint64_t id, const std::vector<char>& chunk);
    void ProcessCurlMessages(const std::vector<Finished>& messages);
    void DeliverAbandoned(std::uint64_t id);

    const std::string userAgent_;
    bool webServiceEnabled_ = true;
    std::uint64_t nextTransferId_ = 1;
    std::map<std::uint64_t, Entry> inFlight_;
    std::shared_ptr<ThreadSwitcher> switcher_;
    std::shared_ptr<Worker> worker_;
    std::thread thread_;
    std::future<void> threadEnded_;
};

}  // namespace mdl
