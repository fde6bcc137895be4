#include "sipstack/transport/threadif.h"

#include <condition_variable>
#include <mutex>

#include "orliskutils/catchall.h"
#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"

namespace sip {
namespace {
orlisk::LogChannel g_threadIfChannel(L"resiprocate");
}

// Shared with the thread, so that a detached thread can still report its end safely.
struct ThreadIf::Finished {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
};

ThreadIf::ThreadIf() : mFinished(std::make_shared<Finished>()) {}

ThreadIf::~ThreadIf() {
    if (mThread.joinable() && !join(kDefaultJoinLimit)) {
        ORLISK_LOG(g_threadIfChannel, orlisk::sev::error)
            << "ThreadIf: thread did not end in time, left running";
        detach();
    }
}

void ThreadIf::run() {
    if (mThread.joinable()) {
        return;
    }
    mThread = std::thread([this, finished = mFinished] {
        try {
            thread();
        }
        ORLISK_CATCH_ALL
        std::lock_guard lock(finished->mutex);
        finished->finished = true;
        finished->done.notify_all();
    });
}

void ThreadIf::shutdown() { mShutdown.store(true); }

bool ThreadIf::isRunning() const { return mThread.joinable(); }

bool ThreadIf::join(std::chrono::milliseconds limit) {
    if (!mThread.joinable()) {
        return true;
    }
    {
        std::unique_lock lock(mFinished->mutex);
        if (!mFinished->done.wait_for(lock, limit, [this] { return mFinished->finished; })) {
            return false;
        }
    }
    mThread.join();
    return true;
}

void ThreadIf::detach() {
    if (mThread.joinable()) {
        mThread.detach();
    }
}

}  // namespace sip
