/*
 * Hands frames from any number of publishers to one writer thread through a bounded queue guarded
 * by the mutex. Enqueue adds and wakes, Run removes and writes, and either one calls CutOff when
 * it cannot go on. Close ends the thread without sending what is still queued.
 */
#include "engine/webserver/websocketclient.h"

#include <civetweb.h>
#include <sys/socket.h>

namespace mdl::webserver {

WebSocketClient::WebSocketClient(mg_connection* conn, int fd, std::string peer)
    : conn_(conn), fd_(fd), peer_(std::move(peer)) {
    if (fd_ >= 0)
        ::setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &kSocketSendBufferBytes,
                     sizeof kSocketSendBufferBytes);
    // Started last, because Run uses the other members at once.
    writer_ = std::thread([this] { Run(); });
}

WebSocketClient::~WebSocketClient() { Close(); }

bool WebSocketClient::Enqueue(int opcode, std::shared_ptr<const std::string> data) {
    {
        std::lock_guard lock(mutex_);
        if (!cutOff_ && queue_.size() < kMaxQueuedFrames &&
            queuedBytes_ + data->size() <= kMaxQueuedBytes) {
            queuedBytes_ += data->size();
            queue_.push_back({opcode, std::move(data)});
            wake_.notify_one();
            return true;
        }
    }
    // The block above has released the mutex, which CutOff locks again.
    CutOff();
    return false;
}

void WebSocketClient::CutOff() {
    std::lock_guard lock(mutex_);
    if (cutOff_) return;
    cutOff_ = true;
    queue_.clear();
    queuedBytes_ = 0;
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
    wake_.notify_one();
}

bool WebSocketClient::IsStalled(std::chrono::steady_clock::time_point now) const {
    std::lock_guard lock(mutex_);
    // Unset between writes, so an idle client never counts as stalled.
    return writingSince_ && now - *writingSince_ > kMaxWriteStall;
}

void WebSocketClient::Close() {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
        wake_.notify_one();
    }
    if (writer_.joinable()) writer_.join();
}

void WebSocketClient::Run() {
    std::unique_lock lock(mutex_);
    while (true) {
        wake_.wait(lock, [&] { return closing_ || cutOff_ || !queue_.empty(); });
        if (closing_ || cutOff_) return;
        Frame frame = std::move(queue_.front());
        queue_.pop_front();
        queuedBytes_ -= frame.data->size();
        writingSince_ = std::chrono::steady_clock::now();
        // The write may block, so it runs unlocked: publishers can still queue, and CutOff can
        // shut the socket down under it.
        lock.unlock();
        const int written =
            mg_websocket_write(conn_, frame.opcode, frame.data->data(), frame.data->size());
        lock.lock();
        writingSince_.reset();
        if (written <= 0) {
            lock.unlock();
            CutOff();
            return;
        }
    }
}

}  // namespace mdl::webserver
