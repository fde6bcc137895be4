#include "engine/contacts/httpvcardfetcher.h"

#include "engine/contacts/guardedrequest.h"
#include "engine/contacts/rdfvcardcontent.h"
#include "orliskutils/logstatement.h"
#include "xml/internalexception.h"
#include "xml/saxparser.h"

namespace mdl {
namespace {

orlisk::LogChannel g_vcardChannel(L"engine");

// Enough of a failed body to recognise it in the log.
constexpr std::size_t kLoggedBodyBytes = 2048;

std::unique_ptr<ContactInfo> Read(const std::string& body, int level) {
    auto record = std::make_unique<ContactInfo>();
    RdfVcardContent content(*record);
    try {
        SaxParser parser(content, content);
        parser.Parse(body);
        parser.Finish();
    } catch (const XMLSAX::InternalException& e) {
        ORLISK_LOG(g_vcardChannel, orlisk::sev::error) << "vCard reader: " << e.what();
        throw;
    }
    if (const auto& error = content.GetError()) {
        ORLISK_LOG(g_vcardChannel, level) << error->what() << "\nWhen parsing:\n"
                                          << body.substr(0, kLoggedBodyBytes);
        throw *error;
    }
    return record;
}

}  // namespace

HttpVcardFetcher::HttpVcardFetcher(IHttpAccount& account, const std::wstring& url)
    : request_(MakeCardRequest(account, url)) {}

HttpVcardFetcher::~HttpVcardFetcher() {
    successConnection_.disconnect();
    failureConnection_.disconnect();
    request_.reset();
}

boost::signals2::connection HttpVcardFetcher::ConnectOnFinished(FinishedSlot slot) {
    successConnection_ = request_->ConnectOnSuccess([this](long status) { finished_(status); });
    failureConnection_ =
        request_->ConnectOnFailure([this](int, long status) { finished_(status); });
    return finished_.connect(std::move(slot));
}

void HttpVcardFetcher::Start() { request_->Get(); }

std::string HttpVcardFetcher::GetResponseBody() {
    return request_ ? request_->GetResponseBody() : std::string();
}

std::unique_ptr<mdl::ContactInfo> HttpVcardFetcher::ContactInfo() {
    return Read(GetResponseBody(), orlisk::sev::info);
}

std::unique_ptr<mdl::ContactInfo> HttpVcardFetcher::ConvertToContactInfo(const std::string& body) {
    return Read(body, orlisk::sev::error);
}

}  // namespace mdl
