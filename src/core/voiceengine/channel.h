#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "voiceengine/audiolevel.h"
#include "voiceengine/channelreceiver.h"
#include "voiceengine/channelsender.h"
#include "voiceengine/rtcpsession.h"

namespace voe {

class FilePlayer;

// One engine channel: its send half, its receive half, the file it may play locally and its
// playout switch. Created and deleted on the engine thread by the engine's channel table; the
// send worker, the transport's thread and the playout thread reach it through the table.
class Channel {
public:
    Channel(int id, std::uint32_t ssrc, std::uint16_t firstSequence, std::uint32_t firstTimestamp,
            int playoutRateHz);
    ~Channel();
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    int Id() const { return id_; }
    ChannelSender& Sender() { return sender_; }
    ChannelReceiver& Receiver() { return receiver_; }

    // ---- engine thread ----
    void SetPlaying(bool playing) { playing_.store(playing, std::memory_order_relaxed); }
    bool Playing() const { return playing_.load(std::memory_order_relaxed); }
    // Whether RTCP reports are sent.
    void SetRtcp(bool on) { rtcp_.store(on, std::memory_order_relaxed); }
    bool Rtcp() const { return rtcp_.load(std::memory_order_relaxed); }
    RtcpSession& RtcpState() { return rtcpSession_; }

    // ---- send worker, once per 10 ms frame ----
    // Sends an SR (while we send RTP) or an RR with our block about the peer when one is due
    // after `frames` more 10 ms frames.
    void SendRtcpIfDue(int frames = 1);

    // ---- transport thread ----
    void OnRtcpPacket(const std::uint8_t* data, std::size_t length);
    void StartFile(std::unique_ptr<FilePlayer> player);
    void StopFile();
    bool FilePlaying();

    // ---- playout thread ----
    // Adds the channel's 10 ms (received audio and its file) into `mix`.
    void MixPlayout(std::int32_t* mix, std::size_t count, int rateHz);
    unsigned OutputLevel() const { return level_.Level(); }

private:
    const int id_;
    ChannelSender sender_;
    ChannelReceiver receiver_;
    std::atomic<bool> playing_{false};
    std::atomic<bool> rtcp_{false};
    RtcpSession rtcpSession_;
    std::string cname_;
    std::mutex fileMutex_;  // between the playout thread and Start/StopFile
    std::unique_ptr<FilePlayer> file_;
    std::array<std::int32_t, 480> own_{};
    std::array<std::int16_t, 480> levelFrame_{};
    AudioLevel level_;
};

}  // namespace voe
