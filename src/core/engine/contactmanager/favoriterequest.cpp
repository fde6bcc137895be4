/*
 * Wraps a single HTTP exchange for the buddy list and turns both of its outcomes into the same
 * kind of report. The constructor connects the success and failure slots before a verb can be
 * sent; whichever fires leads to Report, which signals the status and then calls Finish.
 */
#include "engine/contactmanager/favoriterequest.h"

#include "engine/contacts/documentobject.h"
#include "engine/http/ihttpmanager.h"
#include "engine/http/ihttprequest.h"

namespace mdl::contact {

FavoriteRequest::FavoriteRequest(IHttpManager& http, const std::wstring& url, std::wstring key,
                                 Finished finished)
    : RequestObject(std::move(key), std::move(finished)), exchange_(http.CreateRequest(url)) {
    exchange_->AddHeader(L"Accept: application/xml; charset=utf-8");
    success_ = exchange_->ConnectOnSuccess([this](long status) { OnSuccess(status); });
    failure_ = exchange_->ConnectOnFailure(
        [this](int transferCode, long status) { OnFailure(transferCode, status); });
}

void FavoriteRequest::Delete() { exchange_->Delete(); }

void FavoriteRequest::Get() { exchange_->Get(); }

void FavoriteRequest::Post(const std::string& /*body*/) { exchange_->Post(L"application/xml"); }

void FavoriteRequest::OnSuccess(long status) { Report(status); }

// The transfer code is dropped: a 404 reports 404, but failures without an answer cannot be told
// apart.
void FavoriteRequest::OnFailure(long /*transferCode*/, long status) { Report(status); }

void FavoriteRequest::Report(long status) {
    // The exchange is reporting: it and this request stay alive until it has returned.
    auto self = shared_from_this();
    auto exchange = exchange_;
    completed_(status, nullptr);
    Finish();
}

}  // namespace mdl::contact
