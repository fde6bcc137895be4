/*
 * Reads each message header, splits its name at the colons and dispatches to the processor found
 * under the first piece. A refusal that can be answered first reads the message to its end, which
 * leaves the stream at the next one. The mutex covers the map alone: the call itself runs outside
 * it on a shared pointer, so a slow handler does not hold up registration.
 */
#include "rpc/idl/multiplexedprocessor.h"

#include <vector>

#include <thrift/TApplicationException.h>
#include <thrift/TOutput.h>
#include <thrift/processor/TMultiplexedProcessor.h>

namespace rpc {

namespace {

using apache::thrift::TApplicationException;
using apache::thrift::protocol::TMessageType;
using apache::thrift::protocol::TProtocol;

// The pieces of a message name between colons, empty ones dropped.
std::vector<std::string> SplitName(const std::string& name) {
    // "Svc:ping" gives Svc and ping: the first round stops at the colon at 3, the second runs to
    // the end at 8 and sets start to 9, past the size, which ends the loop. ":a::b" gives a and b.
    std::vector<std::string> pieces;
    std::string::size_type start = 0;
    while (start <= name.size()) {
        const auto colon = name.find(':', start);
        const auto end = colon == std::string::npos ? name.size() : colon;
        if (end > start) pieces.push_back(name.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

// Consumes the rest of the refused message, answers it with a protocol error and logs the
// refusal; the connection stays usable.
void Refuse(TProtocol& in, TProtocol& out, const std::string& name, std::int32_t seqid,
            const std::string& text, const std::string& logText) {
    // The arguments must be consumed before the answer goes out, or their bytes would be taken for
    // the next message's header.
    in.skip(apache::thrift::protocol::T_STRUCT);
    in.readMessageEnd();
    in.getTransport()->readEnd();
    TApplicationException answer(TApplicationException::PROTOCOL_ERROR, text);
    // The answer repeats the caller's name and sequence id, so the client can match it to its
    // call.
    out.writeMessageBegin(name, apache::thrift::protocol::T_EXCEPTION, seqid);
    answer.write(&out);
    out.writeMessageEnd();
    out.getTransport()->writeEnd();
    out.getTransport()->flush();
    apache::thrift::GlobalOutput(("MultiplexedProcessor::process " + logText).c_str());
}

}  // namespace

void MultiplexedProcessor::registerProcessor(
    const std::string& serviceName, std::shared_ptr<apache::thrift::TProcessor> processor) {
    // Declared before the lock and so destroyed after it: a handler whose destructor registers or
    // looks up a processor here would otherwise lock the mutex twice.
    std::shared_ptr<apache::thrift::TProcessor> replaced;
    std::lock_guard lock(mutex_);
    // The replaced processor (and its handler) goes after the lock is released.
    replaced = std::exchange(services_[serviceName], std::move(processor));
}

std::shared_ptr<apache::thrift::TProcessor> MultiplexedProcessor::find(
    const std::string& serviceName) {
    std::lock_guard lock(mutex_);
    const auto it = services_.find(serviceName);
    return it == services_.end() ? nullptr : it->second;
}

bool MultiplexedProcessor::process(std::shared_ptr<TProtocol> in, std::shared_ptr<TProtocol> out,
                                   void* connectionContext) {
    std::string name;
    TMessageType type;
    std::int32_t seqid = 0;
    in->readMessageBegin(name, type, seqid);
    if (type != apache::thrift::protocol::T_CALL && type != apache::thrift::protocol::T_ONEWAY) {
        const std::string text = "TMultiplexedProcessor: Unexpected message type";
        Refuse(*in, *out, name, seqid, text, text);
        return true;
    }
    const auto pieces = SplitName(name);
    // A plain "ping" gives one piece and "a:b:c" three; false tells Thrift's server to stop
    // serving the connection.
    if (pieces.size() != 2) return false;
    auto processor = find(pieces[0]);
    if (!processor) {
        const std::string text = "TMultiplexedProcessor: Unknown service: " + pieces[0];
        Refuse(*in, *out, name, seqid, text,
               text + ". Did you forget to call registerProcessor()?");
        return true;
    }
    // The header is already consumed, yet the processor reads one itself: `stored` replays it with
    // the bare method name and takes everything after it from `in`.
    auto stored = std::make_shared<apache::thrift::protocol::StoredMessageProtocol>(in, pieces[1],
                                                                                    type, seqid);
    return processor->process(stored, out, connectionContext);
}

}  // namespace rpc
