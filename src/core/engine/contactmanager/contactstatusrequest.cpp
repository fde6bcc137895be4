/*
 * Reads and writes one contact's status through the account's request queue, with one signal for
 * reads and another for writes. Get and Set both obtain a prepared exchange from Start, whose
 * completion comes back to OnCompleted; that tells the two apart by comparing the exchange with
 * the two pending pointers. One read and one write at most are tracked at a time, and lastSet_,
 * the status last passed to Set, is what gets reported when there is no body to read.
 */
#include "engine/contactmanager/contactstatusrequest.h"

#include "engine/contactmanager/contactapi.h"
#include "engine/contacts/contactdocumentxml.h"
#include "engine/http/ihttprequest.h"
#include "engine/rest/iapirequest.h"
#include "engine/rest/iapirequestqueue.h"
#include "xml/internalexception.h"
#include "xml/parseexception.h"

namespace mdl::contact {

namespace {

// What a request reports when its queue is gone (the account is being torn down).
constexpr long kNoQueue = -1;

}  // namespace

ContactStatusRequest::ContactStatusRequest(std::shared_ptr<qmxapi::IApiRequestQueue> queue,
                                           std::wstring id, std::wstring url)
    : queue_(queue), id_(std::move(id)), url_(std::move(url)) {}

boost::signals2::connection ContactStatusRequest::ConnectGetCompleted(CompletedSlot slot) {
    return getCompleted_.connect(std::move(slot));
}

boost::signals2::connection ContactStatusRequest::ConnectSetCompleted(CompletedSlot slot) {
    return setCompleted_.connect(std::move(slot));
}

std::shared_ptr<qmxapi::IApiRequest> ContactStatusRequest::Start() {
    const auto queue = queue_.lock();
    if (!queue) return nullptr;
    auto request = queue->CreateRequest(url_, api::kArea);
    // The slot holds a weak pointer because this object owns the exchange through its pending
    // members, and a strong one could close an ownership cycle. A completion that arrives after
    // this object has gone finds nothing to lock and is dropped.
    std::weak_ptr<ContactStatusRequest> weak = weak_from_this();
    request->ConnectOnCompleted([weak](std::shared_ptr<qmxapi::IApiRequest>& done, long status,
                                       long transferCode,
                                       std::shared_ptr<IHttpRequest> httpRequest) {
        if (auto self = weak.lock())
            self->OnCompleted(done.get(), status, transferCode, httpRequest);
    });
    request->AddHeader(L"Accept", std::wstring(api::kXml));
    return request;
}

void ContactStatusRequest::Get() {
    // The read already under way answers this call too, so two overlapping calls give one report.
    if (pendingGet_) return;
    pendingGet_ = Start();
    if (!pendingGet_) {
        getCompleted_(shared_from_this(), 0, kNoQueue, lastSet_);
        return;
    }
    pendingGet_->Get();
}

void ContactStatusRequest::Set(const ContactStatus& status) {
    lastSet_ = status;
    // Overwriting the pointer disowns an earlier write: if that one still completes, OnCompleted
    // matches it to neither member and stays silent.
    pendingSet_ = Start();
    if (!pendingSet_) {
        setCompleted_(shared_from_this(), 0, kNoQueue, lastSet_);
        return;
    }
    pendingSet_->SetBody(std::wstring(api::kXml), ContactStatusToXml(status));
    pendingSet_->Post();
}

ContactStatus ContactStatusRequest::Parse(const std::string& body) {
    auto status = std::make_shared<ContactStatus>();
    ReadContactStatus(L"ContactStatusRequest::Parse", body, status);
    return *status;
}

void ContactStatusRequest::OnCompleted(const qmxapi::IApiRequest* request, long status,
                                       long transferCode,
                                       const std::shared_ptr<IHttpRequest>& httpRequest) {
    auto self = shared_from_this();
    Signal* completed = &setCompleted_;
    // Keeps the finished request alive while it is still reporting.
    std::shared_ptr<qmxapi::IApiRequest> finished;
    if (request == pendingGet_.get()) {
        completed = &getCompleted_;
        // Emptying the member before the signal fires lets a slot call Get again at once;
        // otherwise the new call would be taken for an overlapping one and ignored.
        finished.swap(pendingGet_);
    } else if (request == pendingSet_.get()) {
        finished.swap(pendingSet_);
    } else {
        return;  // a set replaced since
    }
    const std::string body =
        status == api::kOk && httpRequest ? httpRequest->GetResponseBody() : std::string();
    // A 200 without a body is reported as 200 with lastSet_, and a 404 as 404 with lastSet_. An
    // unreadable body gives a default status instead.
    if (status != api::kOk || body.empty()) {
        (*completed)(self, status, transferCode, lastSet_);
        return;
    }
    ContactStatus answer;
    try {
        answer = Parse(body);
    } catch (const XMLSAX::ParseException&) {
        (*completed)(self, api::kUnreadable, transferCode, ContactStatus{});
        return;
    } catch (const XMLSAX::InternalException&) {
        (*completed)(self, api::kUnreadable, transferCode, ContactStatus{});
        return;
    }
    (*completed)(self, api::kOk, transferCode, answer);
}

}  // namespace mdl::contact
