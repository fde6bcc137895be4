#include "voiceengine/channelreceiver.h"

#include <strings.h>

#include <algorithm>
#include <chrono>

#include "voiceengine/codecregistry.h"
#include "voiceengine/iaudiodecoder.h"
#include "voiceengine/iencryption.h"
#include "voiceengine/rtpheader.h"
#include "voiceengine/telephoneevent.h"
#include "voiceengine/trace.h"
#include "voiceengine/voedtmf.h"

namespace voe {

ChannelReceiver::ChannelReceiver(int channel) : channel_(channel) {}

ChannelReceiver::~ChannelReceiver() = default;

void ChannelReceiver::Configure(int playoutRateHz) {
    std::lock_guard lock(mutex_);
    playoutRateHz_ = playoutRateHz;
    noiseResampler_.Configure(playoutRateHz, playoutRateHz);
    for (const auto& entry : CodecRegistry::Instance().Entries()) {
        auto& payload = payloads_[static_cast<std::size_t>(entry.inst.pltype & 0x7F)];
        payload.rtpClockHz = entry.rtpClockHz;
        switch (entry.kind) {
            case CodecEntry::Kind::kComfortNoise: payload.kind = Kind::kComfortNoise; break;
            case CodecEntry::Kind::kTelephoneEvent: payload.kind = Kind::kTelephoneEvent; break;
            case CodecEntry::Kind::kSpeech: {
                if (decoderCount_ == kMaxDecoders) {
                    break;
                }
                // A slot per listed speech codec, even when its decoder cannot be made.
                auto decoder = entry.makeDecoder();
                DecoderSlot& slot = decoders_[static_cast<std::size_t>(decoderCount_)];
                slot.decoder = decoder.get();
                slot.owned = std::move(decoder);
                slot.rateHz = entry.inst.plfreq;
                slot.rtpClockHz = entry.rtpClockHz;
                slot.resampler.Configure(slot.rateHz, playoutRateHz);
                payload.kind = Kind::kSpeech;
                payload.decoder = static_cast<std::int8_t>(decoderCount_++);
                break;
            }
        }
    }
}

namespace {

// Our decoders sit in the order of the speech codecs in the list.
int SpeechIndex(const CodecEntry* entry) {
    int position = 0;
    for (const auto& e : CodecRegistry::Instance().Entries()) {
        if (&e == entry) {
            return position;
        }
        position += e.kind == CodecEntry::Kind::kSpeech ? 1 : 0;
    }
    return -1;
}

}  // namespace

int ChannelReceiver::SetPayloadType(const CodecInst& codec) {
    const CodecEntry* entry = CodecRegistry::Instance().Find(codec);
    if (entry == nullptr || codec.pltype < -1 || codec.pltype > 127) {
        return -1;
    }
    PayloadEntry wanted;
    wanted.rtpClockHz = entry->rtpClockHz;
    switch (entry->kind) {
        case CodecEntry::Kind::kSpeech:
            wanted.kind = Kind::kSpeech;
            wanted.decoder = static_cast<std::int8_t>(SpeechIndex(entry));
            break;
        case CodecEntry::Kind::kComfortNoise: wanted.kind = Kind::kComfortNoise; break;
        case CodecEntry::Kind::kTelephoneEvent: wanted.kind = Kind::kTelephoneEvent; break;
    }
    std::lock_guard lock(mutex_);
    if (wanted.kind == Kind::kSpeech && wanted.decoder >= decoderCount_) {
        return -1;
    }
    // The codec moves to its new payload type: its old one stops meaning it.
    for (auto& p : payloads_) {
        const bool same = p.kind == wanted.kind &&
                          (wanted.kind == Kind::kSpeech ? p.decoder == wanted.decoder
                                                        : p.rtpClockHz == wanted.rtpClockHz);
        if (same) {
            p = PayloadEntry{};
        }
    }
    if (codec.pltype >= 0) {
        payloads_[static_cast<std::size_t>(codec.pltype)] = wanted;
    }
    return 0;
}

int ChannelReceiver::PayloadTypeOf(const CodecInst& codec) const {
    const CodecEntry* entry = CodecRegistry::Instance().Find(codec);
    if (entry == nullptr) {
        return -1;
    }
    const int speech = SpeechIndex(entry);
    std::lock_guard lock(mutex_);
    for (std::size_t pt = 0; pt < payloads_.size(); ++pt) {
        const auto& p = payloads_[pt];
        const bool match = entry->kind == CodecEntry::Kind::kSpeech
                               ? p.kind == Kind::kSpeech && p.decoder == speech
                               : p.kind == (entry->kind == CodecEntry::Kind::kComfortNoise
                                                ? Kind::kComfortNoise
                                                : Kind::kTelephoneEvent) &&
                                     p.rtpClockHz == entry->rtpClockHz;
        if (match) {
            return static_cast<int>(pt);
        }
    }
    return -1;
}

int ChannelReceiver::SetExternalDecoder(int payloadType, IAudioDecoder* decoder, int sampleRateHz) {
    if (payloadType < 0 || payloadType > 127 || (decoder != nullptr && sampleRateHz < 8000) ||
        sampleRateHz > 48000) {
        return -1;
    }
    Resampler resampler;
    if (decoder != nullptr) {
        resampler.Configure(sampleRateHz, playoutRateHz_);
    }
    std::lock_guard lock(mutex_);
    auto& payload = payloads_[static_cast<std::size_t>(payloadType)];
    if (decoder == nullptr) {
        if (payload.kind == Kind::kSpeech &&
            decoders_[static_cast<std::size_t>(payload.decoder)].external) {
            decoders_[static_cast<std::size_t>(payload.decoder)].decoder = nullptr;
            payload = PayloadEntry{};
            lastDecoder_ = -1;
        }
        return 0;
    }
    int index = -1;
    for (int i = 0; i < decoderCount_; ++i) {
        if (decoders_[static_cast<std::size_t>(i)].external &&
            decoders_[static_cast<std::size_t>(i)].decoder == nullptr) {
            index = i;
        }
    }
    if (index < 0) {
        if (decoderCount_ == kMaxDecoders) {
            return -1;
        }
        index = decoderCount_++;
    }
    DecoderSlot& slot = decoders_[static_cast<std::size_t>(index)];
    slot.external = true;
    slot.decoder = decoder;
    slot.rateHz = sampleRateHz;
    slot.rtpClockHz = sampleRateHz;
    std::swap(slot.resampler, resampler);
    payload.kind = Kind::kSpeech;
    payload.decoder = static_cast<std::int8_t>(index);
    payload.rtpClockHz = sampleRateHz;
    return 0;
}

void ChannelReceiver::SetObserver(ITelephoneEventObserver* observer) {
    std::lock_guard lock(mutex_);
    observer_ = observer;
}

void ChannelReceiver::SetEncryption(IEncryption* encryption) {
    std::lock_guard lock(mutex_);
    encryption_ = encryption;
}

void ChannelReceiver::SetReceiving(bool receiving) {
    std::lock_guard lock(mutex_);
    receiving_ = receiving;
    if (!receiving) {
        if (const std::uint32_t dropped = dropped_.exchange(0)) {
            trace::Print(kTraceInfo, "channel %d: %u malformed or unexpected packets dropped",
                         channel_, dropped);
        }
        haveStream_ = false;
        jitter_.Reset(jitter_.Step());
        outCount_ = 0;
    }
}

void ChannelReceiver::FillStatistics(CallStatistics& stats) {
    std::lock_guard lock(mutex_);
    statistics_.Fill(stats);
}

bool ChannelReceiver::FillReportBlock(rtcp::ReportBlock& block) {
    std::lock_guard lock(mutex_);
    if (!haveStream_) {
        return false;
    }
    CallStatistics stats;
    statistics_.FillReport(stats);
    block.ssrc = ssrc_;
    block.fractionLost = static_cast<std::uint8_t>(stats.fractionLost);
    block.cumulativeLost =
        static_cast<std::int32_t>(std::min<std::uint32_t>(stats.cumulativeLost, 0x7FFFFF));
    block.extendedMax = stats.extendedMax;
    block.jitter = stats.jitterSamples;
    return true;
}

std::uint32_t ChannelReceiver::PlayoutTimestamp() const {
    std::lock_guard lock(mutex_);
    return playoutTimestamp_;
}

bool ChannelReceiver::RemoteSsrc(std::uint32_t& ssrc) {
    std::lock_guard lock(mutex_);
    ssrc = ssrc_;
    return haveStream_;
}

std::uint32_t ChannelReceiver::ArrivalUnits(int rtpClockHz) const {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(now).count();
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(us) * rtpClockHz / 1000000);
}

void ChannelReceiver::OnRtpPacket(const std::uint8_t* data, std::size_t length) {
    std::lock_guard lock(mutex_);
    if (!receiving_.load(std::memory_order_relaxed) || data == nullptr ||
        length > JitterBuffer::kMaxPayload + 64) {
        ++dropped_;
        return;
    }
    if (encryption_ != nullptr) {
        int plainLength = 0;
        std::copy_n(data, length, received_.data());  // the hook takes a mutable input
        encryption_->decrypt(channel_, received_.data(), decrypted_.data(),
                             static_cast<int>(length), &plainLength);
        if (plainLength <= 0 || static_cast<std::size_t>(plainLength) > length + 64) {
            ++dropped_;
            return;
        }
        data = decrypted_.data();
        length = static_cast<std::size_t>(plainLength);
    }
    RtpHeader header;
    if (!RtpHeader::Parse(data, length, header)) {
        ++dropped_;
        return;
    }
    const PayloadEntry& entry = payloads_[header.payloadType];
    if (entry.kind == Kind::kNone) {
        ++dropped_;
        return;
    }
    if (haveStream_ && header.ssrc != ssrc_ && !AcceptNewSource(header)) {
        ++dropped_;
        return;
    }
    if (!haveStream_ || header.ssrc != ssrc_) {
        Restart(header.ssrc);
    }
    statistics_.OnPacket(header.ssrc, header.sequence, header.timestamp,
                         ArrivalUnits(entry.rtpClockHz), header.payloadLength);
    const std::uint8_t* payload = data + header.headerLength;
    if (entry.kind == Kind::kTelephoneEvent) {
        HandleEvent(payload, header.payloadLength, header.timestamp);
        return;
    }
    if (entry.rtpClockHz != streamClockHz_) {
        streamClockHz_ = entry.rtpClockHz;
        jitter_.Reset(static_cast<std::uint32_t>(streamClockHz_ / 100));
        outCount_ = 0;
    }
    std::uint32_t span = jitter_.Step();
    if (entry.kind == Kind::kSpeech) {
        const DecoderSlot& slot = decoders_[static_cast<std::size_t>(entry.decoder)];
        if (slot.decoder == nullptr) {
            ++dropped_;
            return;
        }
        const int samples = slot.decoder->PacketDuration(payload, header.payloadLength);
        if (samples > 0) {
            span = static_cast<std::uint32_t>(static_cast<std::int64_t>(samples) * slot.rtpClockHz /
                                              slot.rateHz);
        } else {
            span = lastSpan_;
        }
        lastSpan_ = span;
    }
    if (!jitter_.Put(payload, header.payloadLength, header.timestamp, span, header.sequence,
                     header.payloadType)) {
        ++dropped_;
    }
}

bool ChannelReceiver::ReadRtcpPacket(const std::uint8_t* data, std::size_t length,
                                     rtcp::Report& report) {
    std::lock_guard lock(mutex_);
    if (!receiving_.load(std::memory_order_relaxed) || data == nullptr || length < 8 ||
        length > received_.size()) {
        ++dropped_;
        return false;
    }
    if (encryption_ != nullptr) {
        int plainLength = 0;
        std::copy_n(data, length, received_.data());
        encryption_->decrypt_rtcp(channel_, received_.data(), decrypted_.data(),
                                  static_cast<int>(length), &plainLength);
        if (plainLength <= 0 || static_cast<std::size_t>(plainLength) > decrypted_.size()) {
            ++dropped_;
            return false;
        }
        data = decrypted_.data();
        length = static_cast<std::size_t>(plainLength);
    }
    if (!rtcp::ReadCompound(data, length, report)) {
        ++dropped_;
        return false;
    }
    return true;
}

bool ChannelReceiver::AcceptNewSource(const RtpHeader& header) {
    // RFC 3550 A.1: a new source counts once it sent two packets in sequence, so that a stray
    // packet (or a flood of them) cannot take the stream over.
    if (header.ssrc == candidateSsrc_ &&
        header.sequence == static_cast<std::uint16_t>(candidateSequence_ + 1)) {
        return true;
    }
    candidateSsrc_ = header.ssrc;
    candidateSequence_ = header.sequence;
    return false;
}

void ChannelReceiver::Restart(std::uint32_t ssrc) {
    ssrc_ = ssrc;
    haveStream_ = true;
    jitter_.Reset(static_cast<std::uint32_t>(streamClockHz_ / 100));
    eventSeen_ = false;
    comfortNoise_ = false;
    lastDecoder_ = -1;
    outCount_ = 0;
    for (int i = 0; i < decoderCount_; ++i) {
        if (IAudioDecoder* d = decoders_[static_cast<std::size_t>(i)].decoder) {
            d->Reset();
        }
    }
}

void ChannelReceiver::HandleEvent(const std::uint8_t* payload, std::size_t length,
                                  std::uint32_t timestamp) {
    TelephoneEventPayload event;
    if (!TelephoneEventPayload::Read(payload, length, event)) {
        ++dropped_;
        return;
    }
    // RFC 4733 2.5.2: one timestamp is one event, however often its packets repeat.
    if (!eventSeen_ || timestamp != eventTimestamp_) {
        eventSeen_ = true;
        eventTimestamp_ = timestamp;
        eventEnded_ = false;
        if (observer_ != nullptr) {
            observer_->OnReceivedTelephoneEventOutOfBand(channel_, event.event, false);
        }
    }
    if (event.end && !eventEnded_) {
        eventEnded_ = true;
        if (observer_ != nullptr) {
            observer_->OnReceivedTelephoneEventOutOfBand(channel_, event.event, true);
        }
    }
}

void ChannelReceiver::MixPlayout(std::int32_t* mix, std::size_t count, int rateHz) {
    std::lock_guard lock(mutex_);
    if (!receiving_.load(std::memory_order_relaxed) || !haveStream_ || rateHz != playoutRateHz_) {
        return;
    }
    bool got = false;
    if (outCount_ < count) {
        Refill(count);
        got = true;
    }
    const std::size_t n = std::min(count, outCount_);
    for (std::size_t i = 0; i < n; ++i) {
        mix[i] += out_[i];
    }
    std::copy(out_.data() + n, out_.data() + outCount_, out_.data());
    outCount_ -= n;
    const auto remaining = static_cast<std::uint32_t>(static_cast<std::uint64_t>(outCount_) *
                                                      static_cast<std::uint64_t>(streamClockHz_) /
                                                      static_cast<std::uint64_t>(rateHz));
    jitter_.Tick(got, remaining);
}

void ChannelReceiver::Refill(std::size_t wanted) {
    // One jitter-buffer fetch per 10 ms tick; a packet may bring more than the tick needs.
    JitterBuffer::Packet packet;
    const auto result = jitter_.Get(jitter_.Step(), packet);
    int rateHz = playoutRateHz_;
    std::size_t produced = 0;
    if (result == JitterBuffer::Result::kPacket) {
        produced = DecodePacket(packet, rateHz);
        jitter_.Release(packet);
    } else {
        produced = Conceal(packet.span == 0 ? jitter_.Step() : packet.span, rateHz);
    }
    Append(decoded_.data(), produced, rateHz);
    if (outCount_ < wanted) {
        std::fill(out_.data() + outCount_, out_.data() + wanted, std::int16_t{0});
        outCount_ = wanted;  // resampler start-up or a short packet: pad with silence
    }
}

std::size_t ChannelReceiver::DecodePacket(const JitterBuffer::Packet& packet, int& rateHz) {
    const PayloadEntry& entry = payloads_[packet.tag & 0x7F];
    if (entry.kind == Kind::kComfortNoise) {
        noise_.SetLevel(packet.length > 0 ? packet.data[0] : 127);
        comfortNoise_ = true;
        return Conceal(packet.span, rateHz);
    }
    if (entry.kind != Kind::kSpeech) {
        return Conceal(packet.span, rateHz);
    }
    playoutTimestamp_ = packet.timestamp;
    const int index = entry.decoder;
    DecoderSlot& slot = decoders_[static_cast<std::size_t>(index)];
    if (slot.decoder == nullptr) {
        return Conceal(packet.span, rateHz);
    }
    if (index != lastDecoder_) {
        plc_.Reset();
        lastDecoder_ = index;
    }
    IAudioDecoder::SpeechType type = IAudioDecoder::kSpeech;
    const int n =
        slot.decoder->Decode(packet.data, packet.length, slot.rateHz,
                             decoded_.size() * sizeof(std::int16_t), decoded_.data(), &type);
    if (n <= 0) {
        return Conceal(packet.span, rateHz);
    }
    comfortNoise_ = false;
    const auto samples = std::min<std::size_t>(static_cast<std::size_t>(n), decoded_.size());
    if (!slot.decoder->HasDecodePlc()) {
        plc_.Rx(decoded_.data(), samples);
    }
    rateHz = slot.rateHz;
    return samples;
}

std::size_t ChannelReceiver::Conceal(std::uint32_t span, int& rateHz) {
    if (comfortNoise_ || lastDecoder_ < 0) {
        // Comfort noise (or silence before any speech) straight at the playout rate.
        rateHz = playoutRateHz_;
        const auto n = std::min<std::size_t>(
            static_cast<std::size_t>(static_cast<std::uint64_t>(span) * playoutRateHz_ /
                                     static_cast<std::uint64_t>(streamClockHz_)),
            decoded_.size());
        if (comfortNoise_) {
            noise_.Generate(decoded_.data(), n);
        } else {
            std::fill_n(decoded_.data(), n, std::int16_t{0});
        }
        return n;
    }
    DecoderSlot& slot = decoders_[static_cast<std::size_t>(lastDecoder_)];
    rateHz = slot.rateHz;
    const auto n = std::min<std::size_t>(
        static_cast<std::size_t>(static_cast<std::uint64_t>(span) * slot.rateHz /
                                 static_cast<std::uint64_t>(slot.rtpClockHz)),
        decoded_.size());
    if (slot.decoder != nullptr && slot.decoder->HasDecodePlc()) {
        const std::size_t frames =
            std::max<std::size_t>(1, n / static_cast<std::size_t>(slot.rateHz / 100));
        return std::min(slot.decoder->DecodePlc(frames, decoded_.data()), decoded_.size());
    }
    plc_.FillIn(decoded_.data(), n);
    return n;
}

void ChannelReceiver::Append(const std::int16_t* samples, std::size_t count, int rateHz) {
    Resampler* resampler = &noiseResampler_;
    if (rateHz != playoutRateHz_ && lastDecoder_ >= 0) {
        resampler = &decoders_[static_cast<std::size_t>(lastDecoder_)].resampler;
    }
    outCount_ +=
        resampler->Process(samples, count, out_.data() + outCount_, out_.size() - outCount_);
}

}  // namespace voe
