/*
 * Turns SIGTERM into a call of onTerminate on a thread of its own. The signal handler only writes
 * a byte to a pipe, as little else is allowed there, and the thread polls that pipe together with
 * an eventfd that tells it to stop. The pipe ends are shared by the whole process, so one watcher
 * can be active at a time.
 */
#include "platform/linux/terminationsignalwatcher.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

namespace {

// The self-pipe the handler writes to; -1 while no watcher is active.
std::atomic<int> pipeWrite{-1};
int pipeRead = -1;

void OnSigterm(int) {
    // The interrupted code may be about to read errno, which write can change.
    const int saved = errno;
    const int fd = pipeWrite.load();
    const char byte = 1;
    if (fd >= 0) [[maybe_unused]]
        auto written = write(fd, &byte, 1);
    errno = saved;
}

}  // namespace

TerminationSignalWatcher::TerminationSignalWatcher(std::function<void()> onTerminate)
    : onTerminate_(std::move(onTerminate)) {
    int fds[2];
    // A second watcher stays idle: it starts no thread, and its destructor returns at once.
    if (pipeWrite.load() >= 0 || pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    stop_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stop_ < 0) {
        close(fds[0]);
        close(fds[1]);
        return;
    }
    pipeRead = fds[0];
    // Published before the handler is installed, so the first signal already finds the pipe.
    pipeWrite.store(fds[1]);
    struct sigaction action {};
    action.sa_handler = OnSigterm;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    installed_ = sigaction(SIGTERM, &action, &previous_) == 0;
    thread_ = std::thread([this] { Run(); });
}

TerminationSignalWatcher::~TerminationSignalWatcher() {
    if (!thread_.joinable()) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = write(stop_, &one, sizeof one);
    thread_.join();
    // The handler goes before the pipe it writes to is closed.
    Restore();
    close(pipeWrite.exchange(-1));
    close(pipeRead);
    pipeRead = -1;
    close(stop_);
}

void TerminationSignalWatcher::Restore() {
    if (installed_) sigaction(SIGTERM, &previous_, nullptr);
    // Makes a second call harmless, as when the destructor runs after Finish.
    installed_ = false;
}

void TerminationSignalWatcher::Finish() {
    Restore();
    // Now meets the action that was in place before this watcher, by default the end of the
    // process.
    raise(SIGTERM);
}

void TerminationSignalWatcher::Run() {
    pollfd fds[2] = {{pipeRead, POLLIN, 0}, {stop_, POLLIN, 0}};
    for (;;) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Stopping comes first, so a SIGTERM still in the pipe is dropped.
        if (fds[1].revents) return;
        char bytes[16];
        // Takes up to 16 bytes at once, so several signals in quick succession may give a single
        // call.
        if (read(pipeRead, bytes, sizeof bytes) > 0) onTerminate_();
    }
}
