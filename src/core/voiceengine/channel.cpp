#include "voiceengine/channel.h"

#include <algorithm>
#include <random>

#include "voiceengine/fileplayer.h"

namespace voe {

Channel::Channel(int id, std::uint32_t ssrc, std::uint16_t firstSequence,
                 std::uint32_t firstTimestamp, int playoutRateHz)
    : id_(id),
      sender_(id, ssrc, firstSequence, firstTimestamp),
      receiver_(id),
      rtcpSession_(ssrc ^ firstTimestamp) {
    receiver_.Configure(playoutRateHz);
    // A random CNAME per channel (RFC 7022): it names no user or host.
    std::mt19937 random(ssrc ^ (std::uint32_t{firstSequence} << 16) ^ firstTimestamp);
    static constexpr char kAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::uniform_int_distribution<std::size_t> pick(0, sizeof(kAlphabet) - 2);
    for (int i = 0; i < 16; ++i) {
        cname_ += kAlphabet[pick(random)];
    }
}

void Channel::SendRtcpIfDue(int frames) {
    if (!Rtcp() || !(sender_.Sending() || receiver_.Receiving()) ||
        !rtcpSession_.FrameDue(frames)) {
        return;
    }
    rtcp::SenderInfo info;
    const bool sender = sender_.FillSenderInfo(info);
    rtcp::NtpNow(info.ntpHigh, info.ntpLow);
    rtcp::ReportBlock block;
    const bool haveBlock = receiver_.FillReportBlock(block);
    if (haveBlock) {
        rtcpSession_.FillTiming(block, rtcp::NtpMiddle(info.ntpHigh, info.ntpLow));
    }
    std::array<std::uint8_t, 128> packet;
    const std::size_t length =
        rtcp::WriteCompound(packet.data(), packet.size(), sender_.Ssrc(), sender ? &info : nullptr,
                            haveBlock ? &block : nullptr, cname_);
    if (length > 0) {
        sender_.SendRtcp(packet.data(), length);
    }
}

void Channel::OnRtcpPacket(const std::uint8_t* data, std::size_t length) {
    rtcp::Report report;
    if (!receiver_.ReadRtcpPacket(data, length, report)) {
        return;
    }
    std::uint32_t high = 0;
    std::uint32_t low = 0;
    rtcp::NtpNow(high, low);
    rtcpSession_.OnReport(report, sender_.Ssrc(), rtcp::NtpMiddle(high, low));
}

Channel::~Channel() = default;

void Channel::StartFile(std::unique_ptr<FilePlayer> player) {
    {
        std::lock_guard lock(fileMutex_);
        std::swap(file_, player);
    }
    // The previous player, if any, is freed here outside the lock.
}

void Channel::StopFile() { StartFile(nullptr); }

bool Channel::FilePlaying() {
    std::lock_guard lock(fileMutex_);
    return file_ != nullptr && !file_->Finished();
}

void Channel::MixPlayout(std::int32_t* mix, std::size_t count, int rateHz) {
    count = std::min(count, own_.size());
    std::fill_n(own_.data(), count, 0);
    receiver_.MixPlayout(own_.data(), count, rateHz);
    {
        std::lock_guard lock(fileMutex_);
        if (file_ != nullptr) {
            file_->MixInto(own_.data(), count);
        }
    }
    for (std::size_t i = 0; i < count; ++i) {
        levelFrame_[i] = static_cast<std::int16_t>(std::clamp(own_[i], -32768, 32767));
        mix[i] += own_[i];
    }
    level_.Update(levelFrame_.data(), count);
}

}  // namespace voe
