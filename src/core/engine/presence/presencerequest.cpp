/*
 * Wraps one HTTP request whose reply becomes a PresenceDocument. Get, Delete, Post and Put start
 * it, and the HTTP object comes back through OnSuccess or OnFailure. Both end in Finish, which
 * raises the result for listeners before it calls the owner, so a listener has to be connected
 * before the reply arrives.
 */
#include "engine/presence/presencerequest.h"

#include "engine/presence/presencedocumentreader.h"
#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/textconversion.h"
#include "xml/parseexception.h"

namespace mdl::presence {

namespace {
orlisk::LogChannel g_channel(L"presence");
// Reported in place of the HTTP status when a reply arrived but could not be parsed, so a listener
// sees a failure code although the transfer succeeded.
constexpr long kUnreadableReply = 500;
constexpr const wchar_t* kXmlType = L"application/xml; charset=utf-8";
}  // namespace

PresenceRequest::PresenceRequest(IHttpAccount& account, const std::wstring& url, Done done)
    : done_(std::move(done)),
      http_(
          account, url, [this](long status) { OnSuccess(status); },
          [this](int transferCode, long status) { OnFailure(transferCode, status); }) {
    http_.AddHeader(std::wstring(L"Accept: ") + kXmlType);
}

boost::signals2::connection PresenceRequest::ConnectResult(IPresenceManager::Listener listener) {
    return result_.connect(std::move(listener));
}

void PresenceRequest::Get() { http_.Get(); }

void PresenceRequest::Delete() { http_.Delete(); }

void PresenceRequest::Post(const std::string& body) {
    SetBody(body);
    http_.Post(kXmlType);
}

void PresenceRequest::Put(const std::string& body) {
    SetBody(body);
    http_.AddHeader(std::wstring(L"Content-Type: ") + kXmlType);
    http_.Put();
}

void PresenceRequest::SetBody(const std::string& body) {
    // An empty body sets neither a body nor a length header. The length is counted in UTF-8 bytes,
    // so "ü" adds 2.
    if (body.empty()) return;
    http_.SetRequestBody(body);
    http_.AddHeader(L"Content-Length: " + std::to_wstring(body.size()));
}

void PresenceRequest::OnSuccess(long status) { Finish(Parse() ? status : kUnreadableReply); }

void PresenceRequest::OnFailure(int transferCode, long status) {
    ORLISK_LOG(g_channel, orlisk::sev::info) << L"PresenceRequest::OnFailure, status " << status
                                             << L", transfer result " << transferCode;
    // A new empty document replaces the old one, so listeners get a non-null pointer on failure
    // too.
    document_ = std::make_shared<PresenceDocument>();
    Finish(status);
}

// An empty reply is an empty document.
bool PresenceRequest::Parse() {
    const std::string body = http_.GetResponseBody();
    if (body.empty()) return true;
    ORLISK_LOG(g_channel, orlisk::sev::debug)
        << L"PresenceRequest::Parse, received schedule: " << orlisk::Utf8ToWideString(body);
    try {
        ReadPresenceDocument(body, *document_);
        return true;
    } catch (const XMLSAX::ParseException& e) {
        ORLISK_LOG(g_channel, orlisk::sev::warning)
            << L"PresenceRequest::Parse, unreadable schedule: " << orlisk::ToWideString(e.what());
        return false;
    }
}

// The owner may release this request from `done_`: nothing is touched after it.
void PresenceRequest::Finish(long status) {
    result_(status, document_);
    // The copy keeps the callable alive while it runs: releasing this request destroys `done_`.
    const Done done = done_;
    done(*this);
}

}  // namespace mdl::presence
