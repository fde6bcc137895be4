#include "voiceengine/jitterbuffer.h"

#include <speex/speex_jitter.h>

#include <cstddef>
#include <cstring>

namespace voe {

namespace {

// What the buffer is handed in place of a packet that comes too late to be played (see Put).
char lateMarker;

}  // namespace

JitterBuffer::JitterBuffer() : slots_(std::make_unique<std::array<Slot, kSlots>>()) {
    for (std::size_t i = 0; i < kSlots; ++i) {
        (*slots_)[i].owner = this;
        (*slots_)[i].index = static_cast<int>(i);
        freeList_[i] = static_cast<int>(i);
    }
    freeCount_ = kSlots;
    Reset(step_);
}

JitterBuffer::~JitterBuffer() {
    if (jb_ != nullptr) {
        jitter_buffer_destroy(jb_);
    }
}

void JitterBuffer::Reset(std::uint32_t stepRtpUnits) {
    step_ = stepRtpUnits == 0 ? 80 : stepRtpUnits;
    if (jb_ == nullptr) {
        jb_ = jitter_buffer_init(static_cast<int>(step_));
        jitter_buffer_ctl(jb_, JITTER_BUFFER_SET_DESTROY_CALLBACK,
                          reinterpret_cast<void*>(&Destroy));
        // Keep up to a tenth of late packets at most.
        spx_int32_t lateRate = 10;
        jitter_buffer_ctl(jb_, JITTER_BUFFER_SET_MAX_LATE_RATE, &lateRate);
    }
    // A new stream (or clock) starts over in place: no allocation on the receive path. Every
    // held slot comes back through Destroy.
    auto step = static_cast<spx_int32_t>(step_);
    jitter_buffer_ctl(jb_, JITTER_BUFFER_SET_DELAY_STEP, &step);
    jitter_buffer_ctl(jb_, JITTER_BUFFER_SET_CONCEALMENT_SIZE, &step);
    spx_int32_t margin = step * 2;  // 20 ms over the measured jitter
    jitter_buffer_ctl(jb_, JITTER_BUFFER_SET_MARGIN, &margin);
    jitter_buffer_reset(jb_);
    synced_ = false;
    missing_ = 0;
}

void JitterBuffer::Destroy(void* data) {
    if (data == &lateMarker) {
        return;
    }
    auto* slot = reinterpret_cast<Slot*>(static_cast<std::uint8_t*>(data) - offsetof(Slot, data));
    slot->owner->FreeSlot(slot->index);
}

void JitterBuffer::FreeSlot(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= kSlots || freeCount_ == kSlots) {
        return;
    }
    freeList_[freeCount_++] = index;
}

bool JitterBuffer::Put(const std::uint8_t* payload, std::size_t length, std::uint32_t timestamp,
                       std::uint32_t span, std::uint16_t sequence, std::uint32_t tag) {
    JitterBufferPacket packet{};
    packet.timestamp = timestamp;
    packet.span = span;
    packet.sequence = sequence;
    packet.user_data = tag;
    // A packet that ends before the playout point cannot be played any more.
    const auto playout = static_cast<std::uint32_t>(jitter_buffer_get_pointer_timestamp(jb_));
    const auto ahead = static_cast<std::int32_t>(timestamp + span - playout);
    if (synced_ && ahead <= 0) {
        spx_int32_t queued = 0;
        jitter_buffer_ctl(jb_, JITTER_BUFFER_GET_AVALIABLE_COUNT, &queued);
        if (queued == 0 && missing_ >= kMissingBeforeRestart) {
            // The stream stopped and came back behind the playout (its sender or the network
            // stalled): start over from it now. The buffer would only do so after 20 more
            // fetches concealed, a gap of 200 ms beyond the stall.
            jitter_buffer_reset(jb_);
            synced_ = false;
        } else if (ahead + static_cast<std::int32_t>(step_) < 0) {
            // The buffer drops a packet this late without giving it back through Destroy: its
            // slot would be lost for good, and after a few dozen late packets the channel would
            // go silent. The buffer still learns the network's delay from the marker.
            packet.data = &lateMarker;
            jitter_buffer_put(jb_, &packet);
            return true;
        }
    }
    if (length > kMaxPayload || freeCount_ == 0) {
        return false;
    }
    Slot& slot = (*slots_)[static_cast<std::size_t>(freeList_[--freeCount_])];
    std::memcpy(slot.data.data(), payload, length);
    packet.data = reinterpret_cast<char*>(slot.data.data());
    packet.len = static_cast<spx_uint32_t>(length);
    // The buffer keeps the pointer (a destroy callback is set) or gives it back through Destroy
    // when the packet is no longer of use.
    jitter_buffer_put(jb_, &packet);
    return true;
}

JitterBuffer::Result JitterBuffer::Get(std::uint32_t desiredSpan, Packet& out) {
    JitterBufferPacket packet{};
    spx_int32_t offset = 0;
    const int result =
        jitter_buffer_get(jb_, &packet, static_cast<spx_int32_t>(desiredSpan), &offset);
    // The buffer leaves its start-up state with the first packet it hands out; a marker may be
    // that packet when the buffer restarted itself after a long loss.
    synced_ =
        synced_ || result == JITTER_BUFFER_OK || jitter_buffer_get_pointer_timestamp(jb_) != 0;
    missing_ = result == JITTER_BUFFER_OK ? 0 : missing_ + 1;
    out = Packet{};
    out.timestamp = packet.timestamp;
    out.span = packet.span;
    if (result == JITTER_BUFFER_OK && packet.data != nullptr && packet.data != &lateMarker) {
        auto* bytes = reinterpret_cast<std::uint8_t*>(packet.data);
        out.data = bytes;
        out.length = packet.len;
        out.tag = packet.user_data;
        out.slot = reinterpret_cast<Slot*>(bytes - offsetof(Slot, data))->index;
        return Result::kPacket;
    }
    return result == JITTER_BUFFER_INSERTION ? Result::kInsertion : Result::kMissing;
}

void JitterBuffer::Release(Packet& packet) {
    if (packet.slot >= 0) {
        FreeSlot(packet.slot);
        packet.slot = -1;
        packet.data = nullptr;
    }
}

void JitterBuffer::Tick(bool gotThisTick, std::uint32_t remaining) {
    if (gotThisTick) {
        jitter_buffer_tick(jb_);
    } else {
        jitter_buffer_remaining_span(jb_, remaining);
    }
}

}  // namespace voe
