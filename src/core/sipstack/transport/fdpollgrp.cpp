#include "sipstack/transport/fdpollgrp.h"

#include <unistd.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <memory>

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
    asio::steady_timer deadline{io};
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
    std::size_t ran = 0;
    if (wait.count() > 0) {
        // A deadline of its own ends the wait: asio's run_one_for wakes every second whatever
        // it waits for, which would wake an idle stack thread once a second for nothing.
        auto ended = std::make_shared<bool>(false);
        mImpl->deadline.expires_after(wait);
        mImpl->deadline.async_wait([ended](const boost::system::error_code&) { *ended = true; });
        ran = mImpl->io.run_one();
        if (!*ended) mImpl->deadline.cancel();
        // The cancelled deadline's handler is ready at once; it is not counted as an event.
        while (!*ended) ran += mImpl->io.run_one();
        --ran;
    }
    while (ran < kMaxHandlersPerPass && mImpl->io.poll_one() != 0) {
        ++ran;
    }
    return ran;
}

}  // namespace sip
