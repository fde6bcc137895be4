#pragma once

#include "engine/http/httprequestbase.h"
#include "engine/http/storemempolicy.h"

namespace mdl {

// An HTTP request joined to a store policy. With a data slot connected, received chunks go to
// the slot and nothing is stored.
template <typename Policy>
class HttpRequest : public HttpRequestBase, public Policy {
public:
    HttpRequest(std::weak_ptr<HttpManager> manager, const std::wstring& url)
        : HttpRequestBase(std::move(manager), url) {}
    HttpRequest(std::weak_ptr<HttpManager> manager, const std::wstring& user,
                const std::wstring& password, const std::wstring& url, SuccessCallback onSuccess,
                FailureCallback onFailure)
        : HttpRequestBase(std::move(manager), user, password, url, std::move(onSuccess),
                          std::move(onFailure)) {}

    HttpRequest(IHttpAccount& account, const std::wstring& url, SuccessCallback onSuccess,
                FailureCallback onFailure)
        : HttpRequestBase(account, url, std::move(onSuccess), std::move(onFailure)) {}

    const std::string& GetResponseBody() override { return Policy::GetResponseBody(); }
    void SetRequestBody(const std::string& body) override { Policy::SetRequestBody(body); }
    std::string OnRead() override { return Policy::OnRead(); }
    void OnWrite(const std::vector<char>& chunk) override {
        if (HasDataListener()) {
            EmitData(chunk);
        } else {
            Policy::OnWrite(chunk);
        }
    }
};

}  // namespace mdl
