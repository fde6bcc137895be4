#pragma once

#include <memory>

#include <thrift/TProcessor.h>

namespace api {

class ClientConnection;

// Serves a connection's requests with `inner` while the connection may go on, and ends it
// (unanswered) once a client that never completed start has used up its time, even if it kept
// sending other requests. Connection thread.
class StartDeadlineProcessor : public apache::thrift::TProcessor {
public:
    StartDeadlineProcessor(std::shared_ptr<apache::thrift::TProcessor> inner,
                           std::shared_ptr<ClientConnection> connection);

    bool process(std::shared_ptr<apache::thrift::protocol::TProtocol> in,
                 std::shared_ptr<apache::thrift::protocol::TProtocol> out,
                 void* connectionContext) override;

private:
    std::shared_ptr<apache::thrift::TProcessor> inner_;
    std::shared_ptr<ClientConnection> connection_;
};

}  // namespace api
