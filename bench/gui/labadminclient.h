#pragma once

// The lab's admin API from inside a bench process, on one kept connection. The test kit's
// LabServerProcess::Admin runs curl as a child: each fork write-protects the whole process for
// copy-on-write, and the bench's next timed writes (a list renumbering its entries) then pay a
// page fault per page. Benches that time work right after an admin call use this client instead.
#include <curl/curl.h>

#include <string>

#include "support/labserverprocess.h"

namespace benchkit {

class LabAdminClient {
public:
    explicit LabAdminClient(const testsupport::LabServerProcess& lab)
        : lab_(lab), curl_(curl_easy_init()) {
        curl_easy_setopt(curl_, CURLOPT_CAINFO, lab.CaFile().c_str());
        curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &Discard);
        headers_ = curl_slist_append(nullptr, ("X-Lab-Admin-Token: " + lab.AdminToken()).c_str());
        headers_ = curl_slist_append(headers_, "Content-Type: application/json");
        curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers_);
    }
    ~LabAdminClient() {
        curl_slist_free_all(headers_);
        curl_easy_cleanup(curl_);
    }
    LabAdminClient(const LabAdminClient&) = delete;
    LabAdminClient& operator=(const LabAdminClient&) = delete;

    // POSTs `body` to the admin path; true when the lab answered 200.
    bool Post(const std::string& path, const std::string& body = "") {
        const std::string url = lab_.BaseUrl() + path;
        curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, body.c_str());
        long status = 0;
        return curl_easy_perform(curl_) == CURLE_OK &&
               curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK &&
               status == 200;
    }

private:
    static size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

    const testsupport::LabServerProcess& lab_;
    CURL* curl_;
    curl_slist* headers_ = nullptr;
};

}  // namespace benchkit
