/*
 * Wraps an event's write in a job for the queue's worker, so the client's pace is met there and
 * not on the thread that raised the event.
 */
#include "rpc/events/relayevent.h"

#include <string>

#include <thrift/transport/TTransportException.h>

#include "orliskutils/logexecutiontime.h"
#include "orliskutils/logstatement.h"
#include "rpc/events/asynceventqueue.h"
#include "rpc/events/rpclog.h"

namespace api {

void RelayEvent(AsyncEventQueue& queue, std::uint32_t id, const char* name,
                std::function<void()> write) {
    // The job keeps `queue` by reference and `name` as a bare pointer, so both must outlive it.
    queue.post([&queue, id, name, write = std::move(write)] {
        orlisk::logging::ExecutionTimeLogger timing(name, __FILE__, __LINE__, orlisk::sev::trace,
                                                    RpcLog(), "[=]{}");
        ORLISK_LOG(RpcLog(), orlisk::sev::trace)
            << "---> " << name << " , id=" << std::to_string(id);
        try {
            write();
        } catch (const apache::thrift::transport::TTransportException& e) {
            // Only a time-out gives the channel up here; every transport error, this one included,
            // still leaves the job.
            if (e.getType() == apache::thrift::transport::TTransportException::TIMED_OUT)
                queue.giveUp("the client stopped reading");
            throw;
        }
    });
}

}  // namespace api
