#include "engine/http/httpmanager.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <map>
#include <stdexcept>

#include "engine/http/httprequest.h"
#include "engine/http/httptransfer.h"
#include "engine/http/icertstore.h"
#include "orliskutils/jobqueue.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/textconversion.h"
#include "platform/threadswitcher.h"

namespace mdl {

namespace {

orlisk::LogChannel g_httpManagerChannel(L"httpmanager");

// The HTTP thread's longest wait when libcurl has no timer running [ms].
constexpr int kIdleWaitMs = 20000;
// How long the destructor waits for the HTTP thread before leaving it behind.
constexpr auto kJoinLimit = std::chrono::seconds(5);

}  // namespace

// Everything the HTTP thread uses. Shared with the thread, so that a thread left behind at
// destruction still finds its state alive.
struct HttpManager::Worker {
    // What libcurl's callbacks of one attached transfer need.
    struct Attached {
        Worker* worker;
        std::shared_ptr<HttpTransfer> transfer;
    };

    orlisk::JobQueue jobs;
    int wakeFd = -1;
    std::atomic<bool> stop{false};
    // libcurl, from the first transfer on: until then the thread only waits for jobs, and the
    // process has not opened libcurl at all.
    const CurlLibrary* curl = nullptr;
    CURLM* multi = nullptr;
    // TLS sessions, shared by every transfer, so that a new connection to a server resumes the
    // session of an earlier one (RFC 8446 2.2) instead of a full handshake. Its transfers all run
    // on the HTTP thread, so libcurl needs no lock callbacks; each transfer leaves it when it
    // leaves the multi handle, and the handle may be freed on another thread.
    CURLSH* sessions = nullptr;
    std::map<CURL*, std::unique_ptr<Attached>> attached;
    std::shared_ptr<ThreadSwitcher> switcher;
    HttpManager* owner = nullptr;  // used only in calls that run on the owner thread
    bool validateCertificates = true;
    std::string caPath;

    ~Worker() {
        DetachAll();
        if (multi) curl->multi_cleanup(multi);
        if (sessions) curl->share_cleanup(sessions);
        if (wakeFd >= 0) close(wakeFd);
    }

    void Interrupt() const {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto written = write(wakeFd, &one, sizeof one);
    }

    void DrainWakeFd() const {
        std::uint64_t count;
        [[maybe_unused]] auto got = read(wakeFd, &count, sizeof count);
    }

    void Detach(CURL* easy) {
        curl->multi_remove_handle(multi, easy);
        curl->easy_setopt(easy, CURLOPT_SHARE, nullptr);
    }

    void DetachAll() {
        for (auto& [easy, entry] : attached) Detach(easy);
        attached.clear();
    }

    // Without the share (libcurl could not make one) each transfer keeps its own sessions.
    void ShareSessions() {
        sessions = curl->share_init();
        if (sessions && curl->share_setopt(sessions, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) !=
                            CURLSHE_OK) {
            curl->share_cleanup(sessions);
            sessions = nullptr;
        }
    }

    void RecreateMulti() {
        DetachAll();
        if (multi) curl->multi_cleanup(multi);
        multi = curl->multi_init();
        if (!multi) throw std::runtime_error("Failed creating curl multirequest");
    }

    // Ahead of the first transfer or on it (which has opened libcurl already then).
    void StartCurl() {
        curl = &CurlLibrary::Get();
        ShareSessions();
        try {
            RecreateMulti();
        } catch (const std::exception& e) {
            ORLISK_LOG(g_httpManagerChannel, orlisk::sev::error) << "StartCurl: " << e.what();
        }
    }

    void StartTransfer(const std::shared_ptr<HttpTransfer>& transfer) {
        if (!curl) StartCurl();
        if (!multi) {
            // No multi handle (libcurl could not make one): the request learns it at once.
            const std::vector<Finished> failed{Finished{transfer->Id(), CURLE_FAILED_INIT, 0}};
            switcher->Post([owner = owner, failed] { owner->ProcessCurlMessages(failed); });
            return;
        }
        auto entry = std::make_unique<Attached>(Attached{this, transfer});
        CURL* easy = transfer->Easy();
        curl->easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Worker::OnWrite);
        curl->easy_setopt(easy, CURLOPT_WRITEDATA, entry.get());
        curl->easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Worker::OnHeader);
        curl->easy_setopt(easy, CURLOPT_HEADERDATA, entry.get());
        curl->easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, validateCertificates ? 1L : 0L);
        curl->easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, validateCertificates ? 2L : 0L);
        curl->easy_setopt(easy, CURLOPT_SHARE, sessions);
        TrustOnlyOurFolder(easy);
        const CURLMcode added = curl->multi_add_handle(multi, easy);
        if (added != CURLM_OK) throw std::runtime_error(curl->multi_strerror(added));
        attached.emplace(easy, std::move(entry));
    }

    // The certificate store's folders are the only trust source: libcurl's built-in CA bundle
    // (CURLOPT_CAINFO's default) is switched off, for the server and for an HTTPS proxy alike.
    // OpenSSL takes a colon-separated list of hashed folders as one CA path.
    void TrustOnlyOurFolder(CURL* easy) const {
        const char* folder = validateCertificates ? caPath.c_str() : "";
        curl->easy_setopt(easy, CURLOPT_CAINFO, nullptr);
        curl->easy_setopt(easy, CURLOPT_CAPATH, folder);
        curl->easy_setopt(easy, CURLOPT_PROXY_CAINFO, nullptr);
        curl->easy_setopt(easy, CURLOPT_PROXY_CAPATH, folder);
    }

    void StopTransfer(const std::shared_ptr<HttpTransfer>& transfer) {
        auto it = attached.find(transfer->Easy());
        if (it == attached.end()) return;
        Detach(it->first);
        attached.erase(it);
    }

    void CollectFinished() {
        std::vector<Finished> finished;
        int left = 0;
        while (CURLMsg* message = curl->multi_info_read(multi, &left)) {
            if (message->msg != CURLMSG_DONE) continue;
            auto it = attached.find(message->easy_handle);
            if (it == attached.end()) continue;
            const HttpTransfer& transfer = *it->second->transfer;
            int code = message->data.result;
            long status = 0;
            if (transfer.authRoundsExhausted) {
                // Ended by OnHeader: the last refusal is the answer.
                code = CURLE_OK;
                status = 401;
            } else if (code == CURLE_OK) {
                curl->easy_getinfo(it->first, CURLINFO_RESPONSE_CODE, &status);
            }
            finished.push_back(Finished{transfer.Id(), code, status});
        }
        if (finished.empty()) return;
        switcher->Post([owner = owner, finished] { owner->ProcessCurlMessages(finished); });
        for (const auto& f : finished) {
            for (auto it = attached.begin(); it != attached.end(); ++it) {
                if (it->second->transfer->Id() != f.id) continue;
                Detach(it->first);
                attached.erase(it);
                break;
            }
        }
    }

    void Pass() {
        jobs.ProcessPending();
        if (stop) return;
        if (!multi) {
            WaitForWake();
            return;
        }
        curl_waitfd wake{wakeFd, CURL_WAIT_POLLIN, 0};
        int ready = 0;
        CURLMcode code = curl->multi_poll(multi, &wake, 1, kIdleWaitMs, &ready);
        if (code != CURLM_OK) throw std::runtime_error(curl->multi_strerror(code));
        if (wake.revents) DrainWakeFd();
        int running = 0;
        while ((code = curl->multi_perform(multi, &running)) == CURLM_CALL_MULTI_PERFORM) {
        }
        if (code != CURLM_OK) throw std::runtime_error(curl->multi_strerror(code));
        CollectFinished();
    }

    // Without libcurl's multi handle (no transfer yet) the thread waits for jobs alone.
    void WaitForWake() const {
        pollfd wake{wakeFd, POLLIN, 0};
        if (poll(&wake, 1, kIdleWaitMs) > 0) DrainWakeFd();
    }

    void Run() {
        while (!stop) {
            try {
                Pass();
            } catch (const std::exception& e) {
                ORLISK_LOG(g_httpManagerChannel, orlisk::sev::error)
                    << "ThreadProc__: Caught curl error: " << e.what();
            }
        }
        DetachAll();
    }

    static size_t OnWrite(char* data, size_t size, size_t count, void* user) {
        auto* entry = static_cast<Attached*>(user);
        const std::size_t bytes = size * count;
        HttpTransfer& transfer = *entry->transfer;
        transfer.receivedBodyBytes += bytes;
        if (transfer.maxBodyBytes != 0 && transfer.receivedBodyBytes > transfer.maxBodyBytes) {
            ORLISK_LOG(g_httpManagerChannel, orlisk::sev::warning)
                << "response body exceeds " << transfer.maxBodyBytes << " bytes; transfer stopped";
            return 0;  // libcurl ends the transfer with a write error
        }
        std::vector<char> chunk(data, data + bytes);
        entry->worker->switcher->Post(
            [owner = entry->worker->owner, id = transfer.Id(), chunk = std::move(chunk)] {
                owner->DeliverData(id, chunk);
            });
        return bytes;
    }

    static size_t OnHeader(char* data, size_t size, size_t count, void* user) {
        auto* entry = static_cast<Attached*>(user);
        const std::size_t bytes = size * count;
        std::string line(data, bytes);
        HttpTransfer& transfer = *entry->transfer;
        if (IsUnauthorizedStatusLine(line)) ++transfer.unauthorizedAnswers;
        // The whole last refusal is delivered (its Warning may name the reason) before the
        // transfer ends on its blank line.
        const bool lastRound =
            transfer.unauthorizedAnswers >= kMaxAuthRounds && (line == "\r\n" || line == "\n");
        entry->worker->switcher->Post([owner = entry->worker->owner, id = transfer.Id(),
                                       line = std::move(line)] { owner->DeliverHeader(id, line); });
        if (!lastRound) return bytes;
        ORLISK_LOG(g_httpManagerChannel, orlisk::sev::warning)
            << "authentication refused " << transfer.unauthorizedAnswers
            << " times; transfer stopped";
        transfer.authRoundsExhausted = true;
        return 0;  // libcurl ends the transfer with a write error
    }

    // "HTTP/1.1 401 ...", "HTTP/2 401".
    static bool IsUnauthorizedStatusLine(const std::string& line) {
        if (line.rfind("HTTP/", 0) != 0) return false;
        const auto space = line.find(' ');
        return space != std::string::npos && line.compare(space + 1, 3, "401") == 0;
    }
};

HttpManager::HttpManager(const ICertStore* certStore, std::string userAgent)
    : userAgent_(std::move(userAgent)),
      switcher_(std::make_shared<ThreadSwitcher>()),
      worker_(std::make_shared<Worker>()) {
    worker_->wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (worker_->wakeFd < 0)
        throw std::runtime_error("HttpManager: cannot create its wake-up descriptor");
    worker_->switcher = switcher_;
    worker_->owner = this;
    worker_->validateCertificates = certStore ? certStore->IsValidationEnabled() : true;
    if (certStore) {
        for (const std::wstring& folder : certStore->GetCaFolders()) {
            if (!worker_->caPath.empty()) worker_->caPath += ':';
            worker_->caPath += orlisk::ToNarrowString(folder);
        }
    }
    if (!worker_->validateCertificates) {
        ORLISK_LOG(g_httpManagerChannel, orlisk::sev::warning)
            << "HTTPS certificate validation is OFF: servers are not authenticated";
    }
    auto ended = std::make_shared<std::promise<void>>();
    threadEnded_ = ended->get_future();
    thread_ = std::thread([worker = worker_, ended] {
        worker->Run();
        ended->set_value();
    });
}

HttpManager::~HttpManager() {
    switcher_->Close();
    worker_->stop = true;
    worker_->jobs.Stop();
    worker_->Interrupt();
    if (threadEnded_.wait_for(kJoinLimit) == std::future_status::ready) {
        thread_.join();
    } else {
        // It keeps its own state alive; better a thread left behind than an exit that hangs.
        ORLISK_LOG(g_httpManagerChannel, orlisk::sev::error)
            << "HTTP thread did not stop in time; leaving it";
        thread_.detach();
    }
    inFlight_.clear();
}

bool HttpManager::ChecksCertificates() const { return worker_->validateCertificates; }

void HttpManager::OpenLibraryAhead() {
    worker_->jobs.Post([worker = worker_.get()] {
        if (worker->curl) return;
        try {
            worker->StartCurl();
        } catch (const std::exception& e) {
            // The first request fails with the same reason.
            ORLISK_LOG(g_httpManagerChannel, orlisk::sev::error)
                << "OpenLibraryAhead: " << e.what();
        }
    });
    worker_->Interrupt();
}

std::shared_ptr<IHttpRequest> HttpManager::CreateRequest(const std::wstring& url) {
    return std::make_shared<HttpRequest<StoreMemPolicy>>(weak_from_this(), url);
}

void HttpManager::Reset() {
    webServiceEnabled_ = true;
    worker_->jobs.Post([worker = worker_.get()] {
        if (worker->curl) worker->RecreateMulti();
    });
    worker_->Interrupt();
    for (auto& [id, entry] : inFlight_) {
        if (entry.reported) continue;
        entry.reported = true;
        switcher_->Post([this, id = id] { DeliverAbandoned(id); });
    }
}

void HttpManager::AddRequest(std::shared_ptr<HttpTransfer> transfer, HttpRequestBase* request) {
    const std::uint64_t id = transfer->Id();
    inFlight_.emplace(id, Entry{transfer, request, false});
    worker_->jobs.Post([worker = worker_.get(), transfer] { worker->StartTransfer(transfer); });
    worker_->Interrupt();
}

void HttpManager::RemoveRequest(HttpRequestBase* request) {
    for (auto it = inFlight_.begin(); it != inFlight_.end(); ++it) {
        if (it->second.request != request) continue;
        // The job holds the last owner-side reference, so the handle is freed on the HTTP thread.
        worker_->jobs.Post([worker = worker_.get(), transfer = std::move(it->second.transfer)] {
            worker->StopTransfer(transfer);
        });
        inFlight_.erase(it);
        worker_->Interrupt();
        return;
    }
}

HttpManager::Entry* HttpManager::FindLive(std::uint64_t id) {
    auto it = inFlight_.find(id);
    return it == inFlight_.end() || it->second.reported ? nullptr : &it->second;
}

void HttpManager::DeliverHeader(std::uint64_t id, const std::string& line) {
    if (Entry* entry = FindLive(id)) entry->request->OnHeaderLine(line);
}

void HttpManager::DeliverData(std::uint64_t id, const std::vector<char>& chunk) {
    if (Entry* entry = FindLive(id)) entry->request->OnWrite(chunk);
}

void HttpManager::ProcessCurlMessages(const std::vector<Finished>& messages) {
    ORLISK_LOG(g_httpManagerChannel, orlisk::sev::trace)
        << "HttpManager::ProcessCurlMessages: number of messages: " << messages.size();
    for (const auto& message : messages) {
        Entry* entry = FindLive(message.id);
        if (!entry) continue;
        entry->reported = true;
        // The request may destroy itself in its handlers: nothing of the entry is used after.
        entry->request->OnTransferDone(message.code, message.code == 0 ? message.status : 0);
    }
    ORLISK_LOG(g_httpManagerChannel, orlisk::sev::trace)
        << "HttpManager::ProcessCurlMessages: Done";
}

void HttpManager::DeliverAbandoned(std::uint64_t id) {
    auto it = inFlight_.find(id);
    if (it == inFlight_.end()) return;
    it->second.request->OnTransferDone(kAbandonedTransferCode, 0);
}

}  // namespace mdl
