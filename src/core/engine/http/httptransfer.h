#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/http/curllibrary.h"

namespace mdl {

// One libcurl easy handle with the memory its options point into (header list, request body).
// The request configures it on the owner thread before the start; from the start on only the
// HTTP thread touches it. Shared between the two through shared_ptr. Making the first one opens
// libcurl (CurlLibrary::Get, which throws when it cannot be had).
class HttpTransfer {
public:
    explicit HttpTransfer(std::uint64_t id);
    ~HttpTransfer();
    HttpTransfer(const HttpTransfer&) = delete;
    HttpTransfer& operator=(const HttpTransfer&) = delete;

    std::uint64_t Id() const { return id_; }
    CURL* Easy() const { return easy_; }

    // Throws std::runtime_error naming the option when libcurl refuses it.
    void SetOption(CURLoption option, long value);
    void SetOption(CURLoption option, const std::string& value);
    void SetHeaders(const std::vector<std::string>& lines);
    // The body is kept here and sent whole, zero bytes included.
    void SetBody(std::string body);

    // Bytes of response body the HTTP thread may take before it fails the transfer; 0 for no
    // limit. Counted on the HTTP thread.
    std::size_t maxBodyBytes = 0;
    std::size_t receivedBodyBytes = 0;
    // 401 answers seen so far, and whether the HTTP thread ended the transfer on the last one
    // allowed (HttpManager::kMaxAuthRounds). Counted on the HTTP thread.
    int unauthorizedAnswers = 0;
    bool authRoundsExhausted = false;

private:
    const CurlLibrary& curl_;
    std::uint64_t id_;
    CURL* easy_;
    curl_slist* headers_ = nullptr;
    std::string body_;
};

}  // namespace mdl
