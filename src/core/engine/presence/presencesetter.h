#pragma once

#include <functional>
#include <memory>
#include <string>

#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>

#include "engine/presence/ownpresencedocument.h"

namespace mdl {
class IHttpAccount;
class IUserAccount;
class IUserTicketManager;
class IHttpRequest;
}  // namespace mdl

namespace mdl::presence {

// Sends presence changes to the server's contact-information API as a PUT of the presence
// document, with the account's USER ticket, or as a POST of a presence document to the
// provisioned set-presence address; either only to the server's own https origins. One
// request at a time: a newer one replaces the older, whose reply is then never seen. The
// server's own presence document, not this request, is what changes the presence the user sees.
// GUI thread.
class PresenceSetter {
public:
    // 0 after success, otherwise the HTTP status, or the transfer result code without one.
    using ResultListener = std::function<void(long result)>;
    // The result of a change refused before sending: no https address on the server's origin.
    static constexpr long kRefused = 400;

    PresenceSetter(IUserAccount& account, IHttpAccount& httpAccount, IUserTicketManager& tickets);
    ~PresenceSetter();
    PresenceSetter(const PresenceSetter&) = delete;
    PresenceSetter& operator=(const PresenceSetter&) = delete;

    // `owner` is the user address whose presence is set ("alice@example.com").
    void Put(const std::wstring& owner, const OwnPresenceFields& fields,
             bool forcePremappedDiversion);
    // `body` is a "text/xml" presence document for the provisioned set-presence address.
    void Post(const std::wstring& url, const std::string& body);
    // Drops the request under way without a report.
    void Cancel();

    boost::signals2::connection ConnectResult(ResultListener listener);

private:
    // Replaces the request under way by one to `url`, or reports kRefused for an address off
    // the server's https origins; null then.
    IHttpRequest* NewRequest(const std::wstring& url);
    void OnSuccess(long status);
    void OnFailure(int transferCode, long status);
    void Report(long result);

    IUserAccount& account_;
    IHttpAccount& httpAccount_;
    IUserTicketManager& tickets_;
    std::unique_ptr<IHttpRequest> request_;
    boost::signals2::signal<void(long)> result_;
};

}  // namespace mdl::presence
