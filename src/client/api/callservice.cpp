#include "client/api/callservice.h"

#include "client/api/client.h"

namespace varno {

CallService::CallService(std::shared_ptr<apache::thrift::protocol::TProtocol> protocol,
                         VarnoClient* owner)
    : CallServiceClient(std::move(protocol)), owner_(owner) {}

void CallService::setCallStateEventsHandler(
    std::unique_ptr<varno::remoting::CallStateEventsIf> handler) {
    owner_->setCallStateEventsHandler(std::move(handler));
}

}  // namespace varno
