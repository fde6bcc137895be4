/*
 * Carries one contact document exchange from sending to report. The four verbs go through Send,
 * which records the kind; the answer returns to OnCompleted, which has Parse turn the body into
 * document_, fires completed_, passes a successful change to the confirmed callback and calls
 * Finish last on every path. A shared_ptr must own the object by then, since OnCompleted uses
 * shared_from_this.
 */
#include "engine/contactmanager/documentrequest.h"

#include "engine/contactmanager/contactapi.h"
#include "engine/contacts/contactdocument.h"
#include "engine/contacts/servercontactdocument.h"
#include "engine/http/ihttprequest.h"
#include "engine/rest/iapirequest.h"
#include "engine/rest/iapirequestqueue.h"
#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "xml/internalexception.h"
#include "xml/parseexception.h"

namespace mdl::contact {

namespace {

orlisk::LogChannel g_channel(L"engine");

}  // namespace

// The base is built first and reads setup.key before setup is moved from. request_ then takes its
// URL from setup_, which relies on setup_ being declared ahead of it.
template <typename Document>
DocumentRequest<Document>::DocumentRequest(qmxapi::IApiRequestQueue& queue, Setup setup,
                                           Finished finished)
    : RequestObject(setup.key, std::move(finished)),
      setup_(std::move(setup)),
      request_(queue.CreateRequest(setup_.url, api::kArea)) {
    // The request lives in the manager's table until it reports, so `this` outlives the slot.
    request_->ConnectOnCompleted([this](std::shared_ptr<qmxapi::IApiRequest>&, long status,
                                        long transferCode,
                                        std::shared_ptr<IHttpRequest> httpRequest) {
        OnCompleted(status, transferCode, httpRequest);
    });
    request_->AddHeader(L"Accept", std::wstring(api::kXml));
}

template <typename Document>
void DocumentRequest<Document>::Get() {
    Send(RequestKind::Get, {});
}

template <typename Document>
void DocumentRequest<Document>::Delete() {
    Send(RequestKind::Delete, {});
}

template <typename Document>
void DocumentRequest<Document>::Post(const std::string& body) {
    Send(RequestKind::Create, body);
}

template <typename Document>
void DocumentRequest<Document>::Put(const std::string& body) {
    Send(RequestKind::Update, body);
}

template <typename Document>
void DocumentRequest<Document>::Send(RequestKind kind, const std::string& body) {
    // OnCompleted needs the kind to tell a read from a change, so it is stored before anything is
    // sent.
    kind_ = kind;
    if (!body.empty()) request_->SetBody(std::wstring(api::kXml), body);
    switch (kind) {
        case RequestKind::Get: request_->Get(); break;
        case RequestKind::Delete: request_->Delete(); break;
        case RequestKind::Create: request_->Post(); break;
        case RequestKind::Update: request_->Put(); break;
    }
}

template <typename Document>
bool DocumentRequest<Document>::Parse(const std::string& body) {
    // document_ is not touched here, so a fresh request whose 200 has no body reports success with
    // a null document.
    if (body.empty()) return true;
    ORLISK_LOG(g_channel, orlisk::sev::trace)
        << std::wstring(setup_.name) << L", Received contact document: " << body;
    document_ = std::make_shared<Document>();
    try {
        setup_.reader(setup_.name, body, document_);
    } catch (const XMLSAX::ParseException&) {
        return false;  // the reader has logged it
    } catch (const XMLSAX::InternalException&) {
        return false;
    }
    return true;
}

template <typename Document>
void DocumentRequest<Document>::OnCompleted(long status, long transferCode,
                                            const std::shared_ptr<IHttpRequest>& httpRequest) {
    // Finish takes the request out of the table that owns it; this reference keeps the members
    // valid until the method returns.
    auto self = shared_from_this();
    if (status != api::kOk) {
        // Without an HTTP status the transfer code is reported: status 0 with code 28 gives 28,
        // while status 404 gives 404 whatever the code.
        completed_(status != 0 ? status : transferCode, nullptr);
        Finish();
        return;
    }
    if (!Parse(httpRequest ? httpRequest->GetResponseBody() : std::string())) {
        completed_(api::kUnreadable, document_);
        Finish();
        return;
    }
    completed_(api::kOk, document_);
    // The requester hears first, then the confirmed callback. contactId still identifies the
    // contact when document_ is null.
    if (kind_ != RequestKind::Get && setup_.confirmed) {
        setup_.confirmed(kind_, document_, setup_.contactId);
    }
    Finish();
}

// The member templates are defined in this .cpp, so a further Document type needs its own
// instantiation here or its users will not link.
template class DocumentRequest<ContactDocument>;
template class DocumentRequest<ServerContactDocument>;

}  // namespace mdl::contact
