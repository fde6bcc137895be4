#include "platform/loopthread.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include <glib.h>

#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/textconversion.h"
#include "platform/linux/glibeventloop.h"
#include "platform/threadname.h"

namespace orlisk {
namespace {

LogChannel channel(L"platform");

}  // namespace

// Outlives the owner when the thread is left to end on its own.
struct LoopThread::Shared {
    std::mutex mutex;
    std::condition_variable changed;
    std::shared_ptr<IEventLoop::Handle> handle;
    bool started = false;
    bool quit = false;
    bool ended = false;
    std::thread thread;
};

LoopThread::LoopThread(const std::string& name, std::chrono::milliseconds wait)
    : shared_(std::make_shared<Shared>()), wait_(wait) {
    shared_->thread = std::thread([shared = shared_, name] {
        SetThreadName(name.c_str());
        GMainContext* context = g_main_context_new();
        g_main_context_push_thread_default(context);
        {
            GlibEventLoop loop(context);
            {
                std::lock_guard lock(shared->mutex);
                shared->handle = loop.GetHandle();
                shared->started = true;
            }
            shared->changed.notify_all();
            while (true) {
                {
                    std::lock_guard lock(shared->mutex);
                    if (shared->quit) break;
                }
                g_main_context_iteration(context, TRUE);
            }
        }
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
        {
            std::lock_guard lock(shared->mutex);
            shared->ended = true;
        }
        shared->changed.notify_all();
    });
    std::unique_lock lock(shared_->mutex);
    if (!shared_->changed.wait_for(lock, wait_, [this] { return shared_->started; })) {
        ORLISK_LOG(channel, sev::error)
            << L"LoopThread: " << Utf8ToWideString(name) << L" did not start in time";
    }
}

LoopThread::~LoopThread() { Stop(); }

bool LoopThread::IsRunning() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->started && !shared_->quit;
}

bool LoopThread::Post(IEventLoop::Callback callback) {
    std::shared_ptr<IEventLoop::Handle> handle;
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->quit) return false;
        handle = shared_->handle;
    }
    return handle && handle->Post(std::move(callback));
}

void LoopThread::Stop(IEventLoop::Callback last) {
    if (!shared_->thread.joinable()) return;
    const bool posted = Post([shared = shared_, last = std::move(last)] {
        if (last) last();
        std::lock_guard lock(shared->mutex);
        shared->quit = true;
    });
    std::unique_lock lock(shared_->mutex);
    shared_->quit = shared_->quit || !posted;
    // A thread that never ran its loop cannot be told to end: it is left to end on its own.
    const bool ended = shared_->started &&
                       shared_->changed.wait_for(lock, wait_, [this] { return shared_->ended; });
    lock.unlock();
    if (ended) {
        shared_->thread.join();
    } else {
        ORLISK_LOG(channel, sev::error) << L"LoopThread: a thread did not end in time";
        shared_->thread.detach();
    }
}

}  // namespace orlisk
