#include "engine/http/httptransfer.h"

#include <stdexcept>

namespace mdl {

namespace {
void Check(const CurlLibrary& curl, CURLcode code, CURLoption option) {
    if (code != CURLE_OK) {
        throw std::runtime_error("libcurl refused option " + std::to_string(option) + ": " +
                                 curl.easy_strerror(code));
    }
}
}  // namespace

HttpTransfer::HttpTransfer(std::uint64_t id)
    : curl_(CurlLibrary::Get()), id_(id), easy_(curl_.easy_init()) {
    if (!easy_) throw std::runtime_error("libcurl: cannot create a transfer handle");
}

HttpTransfer::~HttpTransfer() {
    curl_.easy_cleanup(easy_);
    curl_.slist_free_all(headers_);
}

void HttpTransfer::SetOption(CURLoption option, long value) {
    Check(curl_, curl_.easy_setopt(easy_, option, value), option);
}

void HttpTransfer::SetOption(CURLoption option, const std::string& value) {
    // libcurl copies string options.
    Check(curl_, curl_.easy_setopt(easy_, option, value.c_str()), option);
}

void HttpTransfer::SetHeaders(const std::vector<std::string>& lines) {
    curl_slist* list = nullptr;
    for (const auto& line : lines) {
        curl_slist* grown = curl_.slist_append(list, line.c_str());
        if (!grown) {
            curl_.slist_free_all(list);
            throw std::runtime_error("libcurl: out of memory for header lines");
        }
        list = grown;
    }
    Check(curl_, curl_.easy_setopt(easy_, CURLOPT_HTTPHEADER, list), CURLOPT_HTTPHEADER);
    curl_.slist_free_all(headers_);
    headers_ = list;
}

void HttpTransfer::SetBody(std::string body) {
    body_ = std::move(body);
    Check(curl_,
          curl_.easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE,
                            static_cast<curl_off_t>(body_.size())),
          CURLOPT_POSTFIELDSIZE_LARGE);
    Check(curl_, curl_.easy_setopt(easy_, CURLOPT_POSTFIELDS, body_.data()), CURLOPT_POSTFIELDS);
}

}  // namespace mdl
