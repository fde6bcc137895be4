#include "sipstack/transport/selectinterruptor.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "sipstack/message/baseexception.h"

namespace sip {

SelectInterruptor::SelectInterruptor() : mFd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    if (mFd < 0) {
        throw BaseException(std::string("SelectInterruptor: eventfd failed: ") +
                            std::strerror(errno));
    }
}

SelectInterruptor::~SelectInterruptor() { ::close(mFd); }

void SelectInterruptor::interrupt() {
    const std::uint64_t one = 1;
    // A full counter (EAGAIN) already means "readable", which is all a wake-up needs.
    [[maybe_unused]] const auto written = ::write(mFd, &one, sizeof one);
}

void SelectInterruptor::processCleanup() {
    std::uint64_t count = 0;
    [[maybe_unused]] const auto read = ::read(mFd, &count, sizeof count);
}

}  // namespace sip
