#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <boost/signals2/signal.hpp>

#include "engine/contactmanager/requestobject.h"

namespace mdl {
class IHttpRequest;
}

namespace mdl::qmxapi {
class IApiRequest;
class IApiRequestQueue;
}  // namespace mdl::qmxapi

namespace mdl::contact {

// What a document request does after a confirmed change: the manager's created, updated or
// deleted signal. `document` is the parsed answer, `contactId` the id the request concerns.
enum class RequestKind { Get, Create, Delete, Update };

// An exchange of the contact API that answers with one XML document, sent through the
// manager's request queue: a 200 is parsed into a new Document (an empty body leaves it empty
// and counts as read), anything else reports its code and an empty document. Reports once,
// then leaves the pending table. GUI thread.
template <typename Document>
class DocumentRequest final : public RequestObject {
public:
    using Reader = void (*)(std::wstring_view readerName, std::string_view body,
                            const std::shared_ptr<Document>& document);
    using Signal = boost::signals2::signal<void(long, std::shared_ptr<Document>)>;
    using Confirmed =
        std::function<void(RequestKind kind, const std::shared_ptr<Document>& document,
                           const std::wstring& contactId)>;

    struct Setup {
        std::wstring key;
        std::wstring contactId;
        std::wstring url;
        Reader reader;
        // Names the request in the log.
        std::wstring_view name;
        Confirmed confirmed;
    };

    DocumentRequest(qmxapi::IApiRequestQueue& queue, Setup setup, Finished finished);

    void Get() override;
    void Delete() override;
    void Post(const std::string& body) override;
    void Put(const std::string& body) override;

    boost::signals2::connection ConnectCompleted(const typename Signal::slot_type& slot) {
        return completed_.connect(slot);
    }

    // Reads a 200's body into a new current document; false when it is not well-formed (the
    // document then holds what came before the error). An empty body reads as nothing and
    // leaves the current document as it was.
    bool Parse(const std::string& body);
    const std::shared_ptr<Document>& CurrentDocument() const { return document_; }

private:
    void Send(RequestKind kind, const std::string& body);
    void OnCompleted(long status, long transferCode,
                     const std::shared_ptr<IHttpRequest>& httpRequest);

    Setup setup_;
    std::shared_ptr<qmxapi::IApiRequest> request_;
    std::shared_ptr<Document> document_;
    Signal completed_;
    RequestKind kind_ = RequestKind::Get;
};

}  // namespace mdl::contact
