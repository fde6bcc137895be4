#pragma once

#include "engine/calls/iintercomchannel.h"
#include "engine/proxy/localcallchannelproxy.h"

namespace mdl {

// The proxy of an intercom call: like its channel, it is told apart as an intercom call by the
// call rows and everyone else who holds the call. An intercom call is never recorded, so its
// channel never changes. Built only by LocalCallChannelProxy::Wrap; shared-owned, GUI thread only.
class IntercomCallChannelProxy final : public LocalCallChannelProxy, public IIntercomChannel {
public:
    // What the call was created as: 1 when placed here, 0 when received.
    int IsOutgoing() override { return IsInboundCall() ? 0 : 1; }

private:
    friend class LocalCallChannelProxy;
    IntercomCallChannelProxy(IUserAccount& account, bool inbound)
        : LocalCallChannelProxy(account, inbound) {}
};

}  // namespace mdl
