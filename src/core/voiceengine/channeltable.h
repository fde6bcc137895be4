#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <memory>

#include "voiceengine/channel.h"

namespace voe {

// The engine's channels by number. The engine thread adds and removes them; the audio threads
// (send worker, playout, the transports' receive threads) look them up without a lock: a
// reader announces itself on the slot before it loads the pointer, and removal clears the
// pointer and then waits for the slot's readers to leave before the channel is deleted.
class ChannelTable {
public:
    // Two for each call (its network and local channels): 64 calls at once.
    static constexpr int kMaxChannels = 128;

    // A reader's hold on one channel; empty when the number names none.
    class Ref {
    public:
        Ref() = default;
        Ref(ChannelTable& table, int id);
        ~Ref();
        Ref(const Ref&) = delete;
        Ref& operator=(const Ref&) = delete;
        Channel* operator->() const { return channel_; }
        Channel& operator*() const { return *channel_; }
        explicit operator bool() const { return channel_ != nullptr; }

    private:
        std::atomic<int>* users_ = nullptr;
        Channel* channel_ = nullptr;
    };

    ChannelTable() = default;
    ~ChannelTable();
    ChannelTable(const ChannelTable&) = delete;
    ChannelTable& operator=(const ChannelTable&) = delete;

    // Engine thread. The lowest free number, or -1 when the table is full.
    int FreeId() const;
    void Insert(std::unique_ptr<Channel> channel);
    // False when no such channel.
    bool Remove(int id);
    void RemoveAll();
    // For the engine thread only (it alone changes the table).
    Channel* Get(int id) const;

    // Any thread: calls `f(Channel&)` for every channel, each held as a Ref for the call.
    template <typename F>
    void ForEach(F&& f) {
        for (int id = 0; id < kMaxChannels; ++id) {
            if (slots_[static_cast<std::size_t>(id)].channel.load(std::memory_order_relaxed) ==
                nullptr) {
                continue;
            }
            Ref ref(*this, id);
            if (ref) {
                f(*ref);
            }
        }
    }

private:
    struct Slot {
        std::atomic<Channel*> channel{nullptr};
        std::atomic<int> users{0};
    };
    std::array<Slot, kMaxChannels> slots_{};
};

}  // namespace voe
