#include "rpc/events/asynceventqueue.h"

#include <exception>
#include <string>

#include "orliskutils/logstatement.h"
#include "platform/threadname.h"
#include "rpc/events/rpclog.h"

namespace api {

AsyncEventQueue::AsyncEventQueue(std::uint32_t id) : id_(id) {}

AsyncEventQueue::~AsyncEventQueue() {
    stop();
    // Events not yet written are dropped unrun.
}

void AsyncEventQueue::post(std::function<void()> event) {
    {
        std::lock_guard lock(mutex_);
        if (lost_ || stop_) return;
        if (events_.size() >= kMaxEvents) {
            loseChannel("the client reads no events");
            return;
        }
        events_.push_back(std::move(event));
        if (!started_) start();
    }
    wakeUp_.notify_all();
}

void AsyncEventQueue::giveUp(const char* why) {
    std::lock_guard lock(mutex_);
    loseChannel(why);
}

bool AsyncEventQueue::isLost() const {
    std::lock_guard lock(mutex_);
    return lost_;
}

void AsyncEventQueue::loseChannel(const char* why) {
    if (lost_) return;
    lost_ = true;
    events_.clear();
    ORLISK_LOG(RpcLog(), orlisk::sev::warning)
        << "AsyncEventQueue[" << std::to_string(id_) << "] gives the event channel up: " << why;
}

void AsyncEventQueue::start() {
    if (worker_.joinable()) return;
    started_ = true;
    worker_ = std::thread([this] { pump(); });
}

void AsyncEventQueue::stop() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wakeUp_.notify_all();
    // A write in progress ends within the channel's send time-out.
    if (worker_.joinable()) worker_.join();
}

void AsyncEventQueue::pump() {
    SetThreadName(("AsyncEventQueue::pump[" + std::to_string(id_) + "]").c_str());
    std::unique_lock lock(mutex_);
    while (!stop_) {
        wakeUp_.wait(lock, [this] { return stop_ || !events_.empty(); });
        while (!stop_ && !events_.empty()) {
            auto event = std::move(events_.front());
            events_.pop_front();
            lock.unlock();
            try {
                event();
            } catch (const std::exception& e) {
                ORLISK_LOG(RpcLog(), orlisk::sev::error)
                    << "Error in AsyncEventQueue[" << std::to_string(id_)
                    << "]::pump(): " << e.what();
            } catch (...) {
                ORLISK_LOG(RpcLog(), orlisk::sev::error)
                    << "Unknow error in AsyncEventQueue[" << std::to_string(id_) << "]::pump()";
            }
            event = nullptr;
            lock.lock();
        }
    }
    started_ = false;
}

}  // namespace api
