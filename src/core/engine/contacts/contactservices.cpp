/*
 * Supplies the server base address, card fetches and vCard reading for one account. A fetch wraps
 * one HTTP request and reports success and failure alike through a single handler, with the HTTP
 * status and the body.
 */
#include "engine/contacts/contactservices.h"

#include <utility>

#include <boost/signals2/connection.hpp>

#include "engine/contacts/guardedrequest.h"
#include "engine/contacts/httpvcardfetcher.h"
#include "engine/core/iremotesettings.h"
#include "engine/core/iremotesettingsmanager.h"
#include "engine/core/isettingsmanager.h"
#include "engine/core/iuseraccount.h"
#include "engine/http/ihttpaccount.h"

namespace mdl {
namespace {

class GuardedFetch final : public IContactServices::IFetch {
public:
    GuardedFetch(IHttpAccount& account, const std::wstring& url, IContactServices::Done done)
        : request_(MakeCardRequest(account, url)), done_(std::move(done)) {
        auto* request = request_.get();
        // The request outlives a handler that destroys this fetch; `done_` is moved out first.
        success_ = request->ConnectOnSuccess([this](long status) { Finish(status); });
        failure_ = request->ConnectOnFailure([this](int, long status) { Finish(status); });
        // Started last, when both handlers are connected, so no outcome can be missed.
        request->Get();
    }
    ~GuardedFetch() override {
        // Both handlers capture `this`, so they are cut off before any member is destroyed.
        success_.disconnect();
        failure_.disconnect();
    }

private:
    void Finish(long status) {
        const IContactServices::Done done = std::move(done_);
        done(status, request_->GetResponseBody());
    }

    std::unique_ptr<HttpRequest<StoreMemPolicy>> request_;
    IContactServices::Done done_;
    boost::signals2::scoped_connection success_;
    boost::signals2::scoped_connection failure_;
};

}  // namespace

ContactServices::ContactServices(IUserAccount& account, IHttpAccount& http, IVcardCache* cache)
    : account_(account), http_(http), cache_(cache) {}

std::wstring ContactServices::GetServerBaseUrl() {
    const std::wstring fallback = http_.GetSettingsManager()->GetString(L"/server/address", L"");
    // Without remote settings the local setting is the answer; with them it is passed along as the
    // fallback.
    const auto remote = account_.GetRemoteSettingsManager()->GetRemoteSettings();
    return remote ? remote->GetServerBaseUrl(fallback) : fallback;
}

// The caller has to keep the returned fetch until `done` has run: destroying it earlier
// disconnects the handlers, and `done` is then never called.
std::unique_ptr<IContactServices::IFetch> ContactServices::Fetch(const std::wstring& url,
                                                                 Done done) {
    return std::make_unique<GuardedFetch>(http_, url, std::move(done));
}

std::unique_ptr<ContactInfo> ContactServices::ReadVcard(const std::string& body) {
    return HttpVcardFetcher::ConvertToContactInfo(body);
}

}  // namespace mdl
