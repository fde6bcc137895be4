/*
 * Sends a presence change and reports one number through a signal. Put builds the address and the
 * XML itself, Post takes both from the caller, and NewRequest is the shared gate: it drops the
 * previous request, checks the destination and makes the new one. The HTTP completion then runs
 * through OnSuccess or OnFailure into Report. A refusal is reported before Put or Post returns, so
 * listeners should be connected first.
 */
#include "engine/presence/presencesetter.h"

#include "engine/core/iremotesettings.h"
#include "engine/core/iremotesettingsmanager.h"
#include "engine/core/isettingsmanager.h"
#include "engine/core/iuseraccount.h"
#include "engine/http/httprequest.h"
#include "engine/http/ihttpaccount.h"
#include "engine/rest/iuserticketmanager.h"
#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/textconversion.h"

namespace mdl::presence {

namespace {
orlisk::LogChannel g_channel(L"presence");
constexpr int kUserArea = 8;
}  // namespace

PresenceSetter::PresenceSetter(IUserAccount& account, IHttpAccount& httpAccount,
                               IUserTicketManager& tickets)
    : account_(account), httpAccount_(httpAccount), tickets_(tickets) {}

// Defined here because the header only forward-declares IHttpRequest, and destroying the
// unique_ptr needs the complete type.
PresenceSetter::~PresenceSetter() = default;

boost::signals2::connection PresenceSetter::ConnectResult(ResultListener listener) {
    return result_.connect(std::move(listener));
}

void PresenceSetter::Cancel() { request_.reset(); }

void PresenceSetter::Put(const std::wstring& owner, const OwnPresenceFields& fields,
                         bool forcePremappedDiversion) {
    const auto settings = account_.GetRemoteSettingsManager()->GetRemoteSettings();
    const std::wstring serverAddress =
        account_.GetSettingsManager()->GetString(L"/server/address", L"");
    // Without remote settings the address stays empty, which NewRequest turns into a kRefused
    // report.
    const std::wstring url =
        settings ? BuildPresenceUrl(*settings, serverAddress, owner, tickets_.GetTicket(kUserArea),
                                    forcePremappedDiversion)
                 : std::wstring();
    IHttpRequest* request = NewRequest(url);
    if (!request) return;
    const std::string body = WritePresenceXml(fields);
    request->SetRequestBody(body);
    request->AddHeader(L"Content-Length: " + std::to_wstring(body.size()));
    request->AddHeader(L"Content-Type: application/xml; charset=utf-8");
    request->AddHeader(L"Accept: application/xml");
    request->Put();
}

void PresenceSetter::Post(const std::wstring& url, const std::string& body) {
    IHttpRequest* request = NewRequest(url);
    if (!request) return;
    request->SetRequestBody(body);
    request->Post(L"text/xml");
}

IHttpRequest* PresenceSetter::NewRequest(const std::wstring& url) {
    // Dropped before the check, so a refused change also ends the one under way, and that one
    // reports nothing.
    request_.reset();
    if (url.empty() || !tickets_.IsTicketDestination(url)) {
        ORLISK_LOG(g_channel, orlisk::sev::warning)
            << L"PresenceSetter, no https address on the server's origin: " << url;
        Report(kRefused);
        return nullptr;
    }
    request_ = std::make_unique<HttpRequest<StoreMemPolicy>>(
        httpAccount_, url, [this](long status) { OnSuccess(status); },
        [this](int transferCode, long status) { OnFailure(transferCode, status); });
    return request_.get();
}

void PresenceSetter::OnSuccess(long status) {
    ORLISK_LOG(g_channel, orlisk::sev::info) << L"PresenceSetter::OnSuccess, status " << status;
    // Listeners get 0 whatever the HTTP status was; the status itself goes to the log.
    Report(0);
}

void PresenceSetter::OnFailure(int transferCode, long status) {
    ORLISK_LOG(g_channel, orlisk::sev::warning)
        << L"PresenceSetter::OnFailure, status " << status << L", transfer result " << transferCode
        << L", reply: "
        << orlisk::Utf8ToWideString(request_ ? request_->GetResponseBody() : std::string());
    // An HTTP status wins: status 403 reports 403, while status 0 with transfer code 7 reports 7.
    Report(status != 0 ? status : transferCode);
}

void PresenceSetter::Report(long result) { result_(result); }

}  // namespace mdl::presence
