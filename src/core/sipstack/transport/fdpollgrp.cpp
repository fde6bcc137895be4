#include "sipstack/transport/fdpollgrp.h"

#include <unistd.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>

#include "sipstack/message/baseexception.h"
#include "sipstack/transport/selectinterruptor.h"

namespace asio = boost::asio;

namespace sip {

// One registered interruptor: a duplicate of its descriptor, so that asio can own and close
// it without touching the interruptor's.
struct FdPollGrp::Watch : std::enable_shared_from_this<FdPollGrp::Watch> {
    Watch(asio::io_context& io, SelectInterruptor& item)
        : interruptor(item), descriptor(io, ::dup(item.getReadSocket())) {}

    void arm() {
        descriptor.async_wait(asio::posix::descriptor_base::wait_read,
                              [self = shared_from_this()](const boost::system::error_code& ec) {
                                  if (ec || self->removed) {
                                      return;
                                  }
                                  self->interruptor.processCleanup();
                                  self->arm();
                              });
    }

    SelectInterruptor& interruptor;
    asio::posix::stream_descriptor descriptor;
    bool removed = false;
};

struct FdPollGrp::Impl {
    asio::io_context io{1};
    asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
    std::map<PollItemHandle, std::shared_ptr<Watch>> watches;
    PollItemHandle next = 1;
};

FdPollGrp::FdPollGrp() : mImpl(std::make_unique<Impl>()) {}

FdPollGrp::~FdPollGrp() {
    for (auto& [handle, watch] : mImpl->watches) {
        watch->removed = true;
    }
}

asio::io_context& FdPollGrp::io() { return mImpl->io; }

FdPollGrp::PollItemHandle FdPollGrp::addPollItem(SelectInterruptor& interruptor) {
    auto watch = std::make_shared<Watch>(mImpl->io, interruptor);
    if (!watch->descriptor.is_open() || watch->descriptor.native_handle() < 0) {
        throw BaseException("FdPollGrp: cannot watch the interruptor");
    }
    watch->arm();
    const PollItemHandle handle = mImpl->next++;
    mImpl->watches.emplace(handle, std::move(watch));
    return handle;
}

void FdPollGrp::delPollItem(PollItemHandle handle) {
    auto it = mImpl->watches.find(handle);
    if (it == mImpl->watches.end()) {
        return;
    }
    it->second->removed = true;
    boost::system::error_code ignored;
    it->second->descriptor.close(ignored);
    mImpl->watches.erase(it);
}

std::size_t FdPollGrp::waitAndProcess(std::chrono::milliseconds wait) {
    std::size_t ran = wait.count() > 0 ? mImpl->io.run_one_for(wait) : 0;
    while (ran < kMaxHandlersPerPass && mImpl->io.poll_one() != 0) {
        ++ran;
    }
    return ran;
}

}  // namespace sip
