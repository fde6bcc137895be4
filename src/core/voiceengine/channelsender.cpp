#include "voiceengine/channelsender.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "voiceengine/comfortnoise.h"
#include "voiceengine/iaudioencoder.h"
#include "voiceengine/iencryption.h"
#include "voiceengine/itransport.h"
#include "voiceengine/rtpheader.h"
#include "voiceengine/telephoneevent.h"

namespace voe {
namespace {

constexpr std::uint8_t kSilenceDbov = 55;  // quieter than -55 dBov counts as silence
constexpr int kVadHangoverFrames = 20;     // 200 ms of silence before comfort noise
constexpr int kSidIntervalFrames = 50;     // a SID every 500 ms, or on a level change
// Events advance a 10 ms frame at a time, counted on the event clock.
constexpr std::uint32_t kEventFrameUnits = kTelephoneEventClockHz / 100;
constexpr int kEndRepeats = 3;  // RFC 4733 2.5.1.4: the end packet goes out 3 times

int ClockIndex(int rtpClockHz) {
    switch (rtpClockHz) {
        case 8000: return 0;
        case 16000: return 1;
        case 32000: return 2;
        case 48000: return 3;
        default: return -1;
    }
}

}  // namespace

ChannelSender::ChannelSender(int channel, std::uint32_t ssrc, std::uint16_t firstSequence,
                             std::uint32_t firstTimestamp)
    : channel_(channel), ssrc_(ssrc), sequence_(firstSequence), timestamp_(firstTimestamp) {}

ChannelSender::~ChannelSender() = default;

void ChannelSender::SetEncoder(std::unique_ptr<IAudioEncoder> owned, IAudioEncoder* external,
                               const CodecInst& codec, int captureRateHz) {
    IAudioEncoder* encoder = owned ? owned.get() : external;
    // Prepare outside the lock what the worker will use; swap under it.
    Resampler resampler;
    if (encoder != nullptr) {
        resampler.Configure(captureRateHz, encoder->SampleRateHz());
    }
    {
        std::lock_guard lock(mutex_);
        std::swap(ownedEncoder_, owned);
        encoder_ = encoder;
        codec_ = codec;
        std::swap(resampler_, resampler);
        if (captureRateHz != captureRateHz_) {
            // The device's rate is fixed from the engine's Init: this runs once, when the
            // channel gets its first encoder, before it can send.
            inbandTone_.SetRate(captureRateHz);
        }
        captureRateHz_ = captureRateHz;
        fifoCount_ = 0;
        nextMarker_ = true;
    }
    // The previous encoder and resampler are freed here, outside the lock.
}

bool ChannelSender::HasEncoder() const {
    std::lock_guard lock(mutex_);
    return encoder_ != nullptr;
}

CodecInst ChannelSender::SendCodec() const {
    std::lock_guard lock(mutex_);
    return codec_;
}

void ChannelSender::SetCnPayloadType(int rtpClockHz, int payloadType) {
    const int index = ClockIndex(rtpClockHz);
    if (index < 0) {
        return;
    }
    std::lock_guard lock(mutex_);
    cnPayloadTypes_[static_cast<std::size_t>(index)] = payloadType;
}

void ChannelSender::SetVad(bool enable) {
    std::lock_guard lock(mutex_);
    vad_ = enable;
    silentFrames_ = 0;
    inDtx_ = false;
}

void ChannelSender::SetTelephoneEventPayloadType(std::uint8_t type) {
    std::lock_guard lock(mutex_);
    eventPayloadType_ = type;
}

std::uint8_t ChannelSender::TelephoneEventPayloadType() const {
    std::lock_guard lock(mutex_);
    return eventPayloadType_;
}

bool ChannelSender::QueueTelephoneEvent(int event, int lengthMs, int attenuationDb) {
    std::lock_guard lock(mutex_);
    if (event_.pending || event_.active) {
        return false;
    }
    event_.pending = true;
    event_.code = event;
    event_.lengthMs = lengthMs;
    event_.attenuationDb = attenuationDb;
    return true;
}

bool ChannelSender::QueueInbandTone(int event, int lengthMs, int attenuationDb) {
    std::lock_guard lock(mutex_);
    if (inbandTone_.Active()) {
        return false;
    }
    return inbandTone_.Start(event, lengthMs, attenuationDb);
}

void ChannelSender::SetTransport(ITransport* transport) {
    std::lock_guard lock(mutex_);
    transport_ = transport;
}

bool ChannelSender::HasTransport() const {
    std::lock_guard lock(mutex_);
    return transport_ != nullptr;
}

void ChannelSender::SetEncryption(IEncryption* encryption) {
    std::lock_guard lock(mutex_);
    encryption_ = encryption;
}

void ChannelSender::SetSending(bool sending) {
    std::lock_guard lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    if (sending && !sending_ && stoppedAt_ && encoder_ != nullptr) {
        // RFC 3550 5.1: the timestamp follows the sampling clock, so a pause (a hold) moves it
        // on by the time that passed; receivers that pace playout by it expect the gap.
        const auto pausedMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(now - *stoppedAt_).count();
        timestamp_ += static_cast<std::uint32_t>(pausedMs * encoder_->RtpTimestampRateHz() / 1000);
    }
    if (!sending && sending_) {
        stoppedAt_ = now;
    }
    sending_ = sending;
    if (sending) {
        stoppedAt_.reset();
        nextMarker_ = true;
        fifoCount_ = 0;
        if (encoder_ != nullptr) {
            encoder_->Reset();
        }
    } else {
        // A digit already taken still reaches the peer when the stream stops under it (a hold
        // right after the key): its end goes out now rather than never.
        EndEventNow();
    }
}

void ChannelSender::SetSsrc(std::uint32_t ssrc) {
    std::lock_guard lock(mutex_);
    ssrc_ = ssrc;
}

std::uint32_t ChannelSender::Ssrc() const {
    std::lock_guard lock(mutex_);
    return ssrc_;
}

void ChannelSender::FillStatistics(CallStatistics& stats) const {
    stats.packetsSent = static_cast<int>(packetsSent_.load());
    stats.bytesSent = bytesSent_.load();
}

bool ChannelSender::FillSenderInfo(rtcp::SenderInfo& info) const {
    std::lock_guard lock(mutex_);
    info.rtpTimestamp = timestamp_;
    info.packets = static_cast<std::uint32_t>(packetsSent_.load());
    info.octets = static_cast<std::uint32_t>(bytesSent_.load());
    return sending_.load(std::memory_order_relaxed) && info.packets > 0;
}

void ChannelSender::SendRtcp(const std::uint8_t* data, std::size_t length) {
    std::lock_guard lock(mutex_);
    if (transport_ == nullptr || length > packet_.size()) {
        return;
    }
    if (encryption_ != nullptr) {
        int protectedLength = 0;
        std::copy_n(data, length, packet_.data());
        encryption_->encrypt_rtcp(channel_, packet_.data(), protected_.data(),
                                  static_cast<int>(length), &protectedLength);
        if (protectedLength <= 0 || static_cast<std::size_t>(protectedLength) > protected_.size()) {
            return;
        }
        data = protected_.data();
        length = static_cast<std::size_t>(protectedLength);
    }
    transport_->SendRTCPPacket(channel_, data, length);
}

void ChannelSender::ProcessFrame(const std::int16_t* samples, std::size_t count, int sampleRateHz) {
    std::lock_guard lock(mutex_);
    if (!sending_.load(std::memory_order_relaxed) || encoder_ == nullptr || transport_ == nullptr ||
        sampleRateHz != captureRateHz_) {
        return;
    }
    if (count <= toneFrame_.size() && inbandTone_.Generate(toneFrame_.data(), count)) {
        samples = toneFrame_.data();
    }
    const auto frameSize = static_cast<std::size_t>(encoder_->SampleRateHz() / 100);
    fifoCount_ +=
        resampler_.Process(samples, count, fifo_.data() + fifoCount_, fifo_.size() - fifoCount_);
    while (fifoCount_ >= frameSize) {
        std::copy_n(fifo_.data(), frameSize, frame_.data());
        std::copy(fifo_.data() + frameSize, fifo_.data() + fifoCount_, fifo_.data());
        fifoCount_ -= frameSize;
        if (mute_.load(std::memory_order_relaxed)) {
            std::fill_n(frame_.data(), frameSize, std::int16_t{0});
        }
        EncodeFrame(frame_.data(), frameSize);
    }
}

void ChannelSender::EncodeFrame(const std::int16_t* frame, std::size_t count) {
    const auto frameUnits = static_cast<std::uint32_t>(encoder_->RtpTimestampRateHz() / 100);
    if (event_.pending || event_.active) {
        SendEventStep();
        timestamp_ += frameUnits;
        return;
    }
    const bool silent = IsSilent(frame, count);
    silentFrames_ = silent ? silentFrames_ + 1 : 0;
    ++framesSinceSid_;

    std::uint8_t* payload = packet_.data() + RtpHeader::kFixedSize;
    const std::size_t room = packet_.size() - RtpHeader::kFixedSize;
    const IAudioEncoder::EncodedInfo info = encoder_->Encode(
        timestamp_, frame, count, std::min(room, encoder_->MaxEncodedBytes()), payload);
    timestamp_ += frameUnits;
    if (info.encoded_bytes == 0) {
        return;
    }
    const int cnType = CnPayloadType();
    if (vad_ && cnType >= 0 && silentFrames_ >= kVadHangoverFrames) {
        // RFC 3389: silence goes out as SID frames, at its start and then now and again.
        const std::uint8_t level = comfortnoise::LevelDbov(frame, count);
        if (!inDtx_ || framesSinceSid_ >= kSidIntervalFrames ||
            std::abs(level - lastSidLevel_) > 3) {
            payload[0] = level;
            SendRtp(false, static_cast<std::uint8_t>(cnType), info.encoded_timestamp, 1);
            lastSidLevel_ = level;
            framesSinceSid_ = 0;
        }
        inDtx_ = true;
        return;
    }
    const bool marker = nextMarker_ || inDtx_;  // RFC 3551 4.1: first packet of a talkspurt
    inDtx_ = false;
    nextMarker_ = false;
    SendRtp(marker, static_cast<std::uint8_t>(info.payload_type), info.encoded_timestamp,
            info.encoded_bytes);
}

void ChannelSender::SendEventStep() {
    // RFC 4733 2.5: one timestamp for the whole event, growing durations, the end bit last. The
    // timestamp is on the stream's clock; durations are on the clock the event format is
    // offered with (telephone-event/8000), which the peer reads them by, whatever the codec's.
    if (event_.pending) {
        BeginEvent();
    }
    event_.elapsed += kEventFrameUnits;
    if (event_.elapsed >= event_.length) {
        EndEvent(event_.length);
        return;
    }
    const auto packetUnits =
        kEventFrameUnits * static_cast<std::uint32_t>(encoder_->Num10MsFramesInNextPacket());
    if (!event_.first && event_.elapsed % packetUnits != 0) {
        return;
    }
    SendEventPacket(false, event_.elapsed);
}

void ChannelSender::BeginEvent() {
    event_.pending = false;
    event_.active = true;
    event_.first = true;
    event_.timestamp = timestamp_;
    event_.elapsed = 0;
    const std::uint64_t units =
        static_cast<std::uint64_t>(event_.lengthMs) * kTelephoneEventClockHz / 1000;
    event_.length = static_cast<std::uint32_t>(std::min<std::uint64_t>(units, 0xFFFF));
    encoder_->Reset();
}

void ChannelSender::SendEventPacket(bool end, std::uint32_t duration) {
    TelephoneEventPayload payload;
    payload.event = static_cast<std::uint8_t>(event_.code);
    payload.volume = static_cast<std::uint8_t>(std::clamp(event_.attenuationDb, 0, 63));
    payload.end = end;
    payload.duration = static_cast<std::uint16_t>(duration);
    payload.Write(packet_.data() + RtpHeader::kFixedSize);
    SendRtp(event_.first, eventPayloadType_, event_.timestamp, TelephoneEventPayload::kSize);
    event_.first = false;
}

void ChannelSender::EndEvent(std::uint32_t duration) {
    for (int i = 0; i < kEndRepeats; ++i) {
        SendEventPacket(true, duration);
    }
    event_ = Event{};
    nextMarker_ = true;
}

void ChannelSender::EndEventNow() {
    if (encoder_ == nullptr || transport_ == nullptr) {
        event_ = Event{};
        return;
    }
    if (!event_.pending && !event_.active) {
        return;
    }
    if (event_.pending) {
        // Not begun yet: it goes out whole, its start and its end at once, and the stream's
        // clock moves past it so that what follows is not taken for a repeat of it.
        BeginEvent();
        const std::uint32_t length = event_.length;
        SendEventPacket(false, kEventFrameUnits);
        EndEvent(length);
        timestamp_ +=
            static_cast<std::uint32_t>(static_cast<std::uint64_t>(length) *
                                       encoder_->RtpTimestampRateHz() / kTelephoneEventClockHz);
        return;
    }
    EndEvent(std::max(event_.elapsed, kEventFrameUnits));
}

void ChannelSender::SendRtp(bool marker, std::uint8_t payloadType, std::uint32_t timestamp,
                            std::size_t payloadLength) {
    RtpHeader::Write(packet_.data(), marker, payloadType, sequence_++, timestamp, ssrc_);
    const std::size_t length = RtpHeader::kFixedSize + payloadLength;
    const std::uint8_t* data = packet_.data();
    std::size_t outLength = length;
    if (encryption_ != nullptr) {
        int protectedLength = 0;
        encryption_->encrypt(channel_, packet_.data(), protected_.data(), static_cast<int>(length),
                             &protectedLength);
        if (protectedLength <= 0 || static_cast<std::size_t>(protectedLength) > protected_.size()) {
            return;
        }
        data = protected_.data();
        outLength = static_cast<std::size_t>(protectedLength);
    }
    if (transport_->SendPacket(channel_, data, outLength) >= 0) {
        packetsSent_.fetch_add(1, std::memory_order_relaxed);
        bytesSent_.fetch_add(payloadLength, std::memory_order_relaxed);
    }
}

bool ChannelSender::IsSilent(const std::int16_t* frame, std::size_t count) const {
    return vad_ && comfortnoise::LevelDbov(frame, count) >= kSilenceDbov;
}

int ChannelSender::CnPayloadType() const {
    const int index = ClockIndex(encoder_->RtpTimestampRateHz());
    return index < 0 ? -1 : cnPayloadTypes_[static_cast<std::size_t>(index)];
}

}  // namespace voe
