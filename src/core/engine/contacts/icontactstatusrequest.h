#pragma once

#include <functional>
#include <memory>
#include <string>

#include <boost/signals2/connection.hpp>

#include "engine/contacts/contactstatus.h"

namespace mdl::contact {

// Reads and sets one contact's status attribute on the server. Its caller owns it and may use
// it again after any answer; it must not outlive the contact manager that made it. At most one
// read is in flight; a new set replaces the one in flight, whose answer is then never reported.
// Connect first, then Get or Set. GUI thread.
class IContactStatusRequest {
public:
    // The request, the HTTP status (0 when no answer came; 500 for an answer that cannot be
    // read), the transfer result code and the status: the server's, or the last one set when the
    // server named none or failed.
    using CompletedSlot =
        std::function<void(const std::shared_ptr<IContactStatusRequest>& request, long status,
                           long transferCode, const ContactStatus& contactStatus)>;

    virtual ~IContactStatusRequest() = default;

    virtual void Get() = 0;
    virtual void Set(const ContactStatus& status) = 0;
    virtual std::wstring GetId() const = 0;
    virtual boost::signals2::connection ConnectGetCompleted(CompletedSlot slot) = 0;
    virtual boost::signals2::connection ConnectSetCompleted(CompletedSlot slot) = 0;
};

}  // namespace mdl::contact
