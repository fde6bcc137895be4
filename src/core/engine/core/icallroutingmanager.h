#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/signals2/connection.hpp>

#include "engine/core/ioutboundcallroutingentry.h"

namespace mdl::callrouting {

enum RequestStatus : int {
    REQUEST_IDLE = 0,       // never sent
    REQUEST_PENDING = 1,    // sent, no answer yet
    REQUEST_COMPLETED = 2,  // answered or failed; the result tells how
};

// {0, 0} while pending, {0, 200} after success, otherwise the transfer result and the HTTP
// status ({0, 500} for a 200 whose body does not read). The texts are never filled here.
struct OperationResult {
    OperationResult(int curl = 0, long response = 0) : curlCode(curl), responseCode(response) {}

    int curlCode = 0;
    long responseCode = 0;
    std::wstring text1;
    std::wstring text2;
    std::wstring text3;
    std::wstring text4;
};

// The caller identities of the user's line and the current one: read and chosen on the
// callers' request, the last answers kept. Only HTTP 200 counts as success; a failure keeps
// what is held. GUI thread.
class ICallRoutingManager {
public:
    using EntryPtr = std::shared_ptr<IOutboundCallRoutingEntry>;
    using Entries = std::vector<EntryPtr>;
    using StatusSlot = std::function<void(RequestStatus, const OperationResult&)>;
    using Connection = std::shared_ptr<boost::signals2::scoped_connection>;

    virtual ~ICallRoutingManager() = default;

    virtual Connection ConnectCallRoutingTargetsStatus(StatusSlot slot) = 0;
    virtual Connection ConnectCallRoutingTargetsChanged(
        std::function<void(const Entries&)> slot) = 0;
    virtual RequestStatus GetCallRoutingTargetsStatus() const = 0;
    // `server` is the REST base address, `ticket` the CALLS ticket.
    virtual void FetchCallRoutingTargets(const std::wstring& server, const std::wstring& domain,
                                         const std::wstring& userId,
                                         const std::wstring& ticket) = 0;
    virtual const Entries& GetCallRoutingTargets() const = 0;
    virtual Connection ConnectCurrentCallRoutingStatus(StatusSlot slot) = 0;
    virtual Connection ConnectCurrentCallRoutingChanged(
        std::function<void(const EntryPtr&)> slot) = 0;
    virtual RequestStatus GetCurrentCallRoutingStatus() const = 0;
    // Null until a current target was read.
    virtual EntryPtr GetCurrentCallRouting() const = 0;
    virtual void FetchCurrentCallRouting(const std::wstring& server, const std::wstring& domain,
                                         const std::wstring& userId,
                                         const std::wstring& ticket) = 0;
    virtual Connection ConnectSetCurrentCallRoutingStatus(StatusSlot slot) = 0;
    virtual RequestStatus GetSetCurrentCallRoutingStatus() const = 0;
    // The held current target changes only with the next fetch of it.
    virtual void SetCurrentCallRouting(const std::wstring& server, const std::wstring& domain,
                                       const std::wstring& userId, const std::wstring& ticket,
                                       const EntryPtr& entry) = 0;
};

}  // namespace mdl::callrouting
