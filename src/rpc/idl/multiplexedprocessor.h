#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <thrift/TProcessor.h>

namespace rpc {

// Hands each message of a connection to the processor registered under its service name (the
// part of "Service:method" before the colon). An unknown service or an unexpected message type
// is answered with an exception message and logged, and the connection goes on; a name that is
// not exactly one service and one method ends the connection unanswered. Registration may
// replace a service's processor while the serving thread dispatches: a dispatch in progress
// keeps the processor it started with.
class MultiplexedProcessor : public apache::thrift::TProcessor {
public:
    void registerProcessor(const std::string& serviceName,
                           std::shared_ptr<apache::thrift::TProcessor> processor);

    bool process(std::shared_ptr<apache::thrift::protocol::TProtocol> in,
                 std::shared_ptr<apache::thrift::protocol::TProtocol> out,
                 void* connectionContext) override;

private:
    std::shared_ptr<apache::thrift::TProcessor> find(const std::string& serviceName);

    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<apache::thrift::TProcessor>> services_;
};

}  // namespace rpc
