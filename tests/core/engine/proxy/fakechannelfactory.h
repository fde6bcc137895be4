#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "engine/calls/icallchannelfactory.h"
#include "engine/media/replacecallinfo.h"
#include "support/fakecallchannel.h"

namespace proxytest {

// Builds test calls where the account would build real ones, and keeps each with the request
// it was built from, so a test drives the channels behind a proxy.
class FakeChannelFactory final : public mdl::ICallChannelFactory {
public:
    std::shared_ptr<mdl::ILocalCallChannel> CreateOutgoing(
        const mdl::OutgoingCallRequest& request) override {
        auto call = std::make_shared<testsupport::FakeCallChannel>(request.name);
        call->remote = request.target;
        call->callId = L"call-" + std::to_wstring(outgoing.size() + incoming.size());
        outgoing.push_back(call);
        replaces.push_back(request.replace != nullptr
                               ? std::optional<mdl::ReplaceCallInfo>(*request.replace)
                               : std::nullopt);
        return call;
    }
    std::shared_ptr<mdl::ILocalCallChannel> CreateIncoming(
        const mdl::IncomingCallRequest& request) override {
        auto call = std::make_shared<testsupport::FakeCallChannel>(request.name);
        call->remote = request.caller;
        incoming.push_back(call);
        return call;
    }

    std::vector<std::shared_ptr<testsupport::FakeCallChannel>> outgoing, incoming;
    // The dialog each outgoing call replaces, by the order of `outgoing`.
    std::vector<std::optional<mdl::ReplaceCallInfo>> replaces;
};

}  // namespace proxytest
