/*
 * Turns both kinds of call request into a LocalCallChannelProxy by passing the inner factory and
 * the account to its static creators. inner_ is dereferenced without a check, so the constructor
 * needs a non-null factory.
 */
#include "engine/proxy/proxycallchannelfactory.h"

#include <utility>

#include "engine/proxy/localcallchannelproxy.h"

namespace mdl {

ProxyCallChannelFactory::ProxyCallChannelFactory(IUserAccount& account,
                                                 std::shared_ptr<ICallChannelFactory> inner)
    : account_(account), inner_(std::move(inner)) {}

std::shared_ptr<ILocalCallChannel> ProxyCallChannelFactory::CreateOutgoing(
    const OutgoingCallRequest& request) {
    return LocalCallChannelProxy::CreateOutgoing(*inner_, account_, request);
}

std::shared_ptr<ILocalCallChannel> ProxyCallChannelFactory::CreateIncoming(
    const IncomingCallRequest& request) {
    return LocalCallChannelProxy::CreateIncoming(*inner_, account_, request);
}

}  // namespace mdl
