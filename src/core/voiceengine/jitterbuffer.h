#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

struct JitterBuffer_;

namespace voe {

// The adaptive jitter buffer of one channel: speexdsp's, fed from a fixed pool of packet slots so
// that neither Put nor Get allocates. Timestamps and spans are in the stream's RTP clock units.
// Not thread-safe: the channel's receive lock guards it (Put on the network thread, Get and Tick
// on the playout thread).
class JitterBuffer {
public:
    static constexpr std::size_t kSlots = 64;
    static constexpr std::size_t kMaxPayload = 1500;

    enum class Result { kPacket, kMissing, kInsertion };

    // A packet handed out by Get; its bytes stay valid until Release.
    struct Packet {
        const std::uint8_t* data = nullptr;
        std::size_t length = 0;
        std::uint32_t timestamp = 0;
        std::uint32_t span = 0;
        std::uint32_t tag = 0;  // what the channel stored with it (payload type, kind)
        int slot = -1;
    };

    JitterBuffer();
    ~JitterBuffer();
    JitterBuffer(const JitterBuffer&) = delete;
    JitterBuffer& operator=(const JitterBuffer&) = delete;

    // Empties the buffer and starts over; `stepRtpUnits` is one 10 ms tick of the stream.
    void Reset(std::uint32_t stepRtpUnits);
    std::uint32_t Step() const { return step_; }

    // False when the payload is too large or every slot is taken (the packet is dropped). A
    // packet too late to be played is taken only for the delay it shows, unless the stream had
    // stopped: then the playout starts over from it.
    bool Put(const std::uint8_t* payload, std::size_t length, std::uint32_t timestamp,
             std::uint32_t span, std::uint16_t sequence, std::uint32_t tag);
    // The packet for the next `desiredSpan` units of playout, or how much to conceal (`span` of
    // the returned record). Before any packet arrived: kMissing with span 0.
    Result Get(std::uint32_t desiredSpan, Packet& out);
    void Release(Packet& packet);
    // Once per 10 ms of playout, after Get (if any): how much decoded audio the channel still
    // holds beyond this tick, in RTP units.
    void Tick(bool gotThisTick, std::uint32_t remaining);

private:
    struct Slot {
        JitterBuffer* owner;
        int index;
        std::array<std::uint8_t, kMaxPayload> data;
    };
    static void Destroy(void* data);
    void FreeSlot(int index);

    JitterBuffer_* jb_ = nullptr;
    std::uint32_t step_ = 80;
    std::unique_ptr<std::array<Slot, kSlots>> slots_;
    std::array<int, kSlots> freeList_{};
    std::size_t freeCount_ = 0;
    // The buffer has left its start-up state (it played from a packet): from then on it drops
    // packets that come too late.
    bool synced_ = false;
    // Fetches in a row that found no packet; after kMissingBeforeRestart of them, a packet that
    // comes back behind the playout point restarts the buffer.
    int missing_ = 0;
    static constexpr int kMissingBeforeRestart = 3;
};

}  // namespace voe
