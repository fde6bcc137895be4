#include "rpc/server/startdeadlineprocessor.h"

#include "rpc/server/clientconnection.h"

namespace api {

StartDeadlineProcessor::StartDeadlineProcessor(std::shared_ptr<apache::thrift::TProcessor> inner,
                                               std::shared_ptr<ClientConnection> connection)
    : inner_(std::move(inner)), connection_(std::move(connection)) {}

bool StartDeadlineProcessor::process(std::shared_ptr<apache::thrift::protocol::TProtocol> in,
                                     std::shared_ptr<apache::thrift::protocol::TProtocol> out,
                                     void* connectionContext) {
    if (!connection_->mayContinue()) return false;
    return inner_->process(std::move(in), std::move(out), connectionContext) &&
           connection_->mayContinue();
}

}  // namespace api
