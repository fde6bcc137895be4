#include "voiceengine/channeltable.h"

#include <chrono>
#include <thread>

namespace voe {

ChannelTable::Ref::Ref(ChannelTable& table, int id) {
    if (id < 0 || id >= kMaxChannels) {
        return;
    }
    Slot& slot = table.slots_[static_cast<std::size_t>(id)];
    slot.users.fetch_add(1, std::memory_order_seq_cst);
    channel_ = slot.channel.load(std::memory_order_seq_cst);
    if (channel_ == nullptr) {
        slot.users.fetch_sub(1, std::memory_order_release);
        return;
    }
    users_ = &slot.users;
}

ChannelTable::Ref::~Ref() {
    if (users_ != nullptr) {
        users_->fetch_sub(1, std::memory_order_release);
    }
}

ChannelTable::~ChannelTable() { RemoveAll(); }

int ChannelTable::FreeId() const {
    for (int id = 0; id < kMaxChannels; ++id) {
        if (slots_[static_cast<std::size_t>(id)].channel.load() == nullptr) {
            return id;
        }
    }
    return -1;
}

void ChannelTable::Insert(std::unique_ptr<Channel> channel) {
    slots_[static_cast<std::size_t>(channel->Id())].channel.store(channel.release(),
                                                                  std::memory_order_seq_cst);
}

bool ChannelTable::Remove(int id) {
    if (id < 0 || id >= kMaxChannels) {
        return false;
    }
    Slot& slot = slots_[static_cast<std::size_t>(id)];
    Channel* channel = slot.channel.exchange(nullptr, std::memory_order_seq_cst);
    if (channel == nullptr) {
        return false;
    }
    // Readers hold a slot for one packet or one frame: microseconds.
    while (slot.users.load(std::memory_order_acquire) != 0) {
        std::this_thread::yield();
    }
    delete channel;
    return true;
}

void ChannelTable::RemoveAll() {
    for (int id = 0; id < kMaxChannels; ++id) {
        Remove(id);
    }
}

Channel* ChannelTable::Get(int id) const {
    if (id < 0 || id >= kMaxChannels) {
        return nullptr;
    }
    return slots_[static_cast<std::size_t>(id)].channel.load(std::memory_order_acquire);
}

}  // namespace voe
