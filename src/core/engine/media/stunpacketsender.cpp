#include "engine/media/stunpacketsender.h"

#include <system_error>

#include "engine/media/voicechanneltransport.h"
#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/securerandom.h"
#include "platform/asyncexec.h"

namespace mdl {
namespace {

orlisk::LogChannel g_stunPacketSenderChannel(L"voiceengine");

constexpr std::uint8_t kBindingRequestHeader[8] = {0x00, 0x01, 0x00, 0x00,   // type, length
                                                   0x21, 0x12, 0xA4, 0x42};  // magic cookie
constexpr std::size_t kTransactionIdLength = 12;

}  // namespace

STUNPacketSender::STUNPacketSender(std::weak_ptr<VoiceChannelTransport> transport, int intervalMs)
    : transport_(std::move(transport)), intervalMs_(intervalMs) {}

STUNPacketSender::~STUNPacketSender() = default;

void STUNPacketSender::Start() {
    if (timer_) {
        return;
    }
    timer_ = std::make_unique<AsyncExec>([this] { SendPacket(); }, intervalMs_, false);
    SendPacket();
}

void STUNPacketSender::Stop() { timer_.reset(); }

std::vector<std::uint8_t> STUNPacketSender::BuildBindingRequest() {
    std::vector<std::uint8_t> packet(std::begin(kBindingRequestHeader),
                                     std::end(kBindingRequestHeader));
    packet.resize(packet.size() + kTransactionIdLength);
    try {
        orlisk::SecureRandomBytes(packet.data() + sizeof kBindingRequestHeader,
                                  kTransactionIdLength);
    } catch (const std::system_error& e) {
        ORLISK_LOG(g_stunPacketSenderChannel, orlisk::sev::warning)
            << "STUNPacketSender: no transaction id: " << e.what();
        return {};
    }
    return packet;
}

void STUNPacketSender::SendPacket() {
    const auto transport = transport_.lock();
    if (!transport) {
        Stop();  // the timer allows its destruction from inside its callback
        return;
    }
    const auto packet = BuildBindingRequest();
    if (!packet.empty()) {
        transport->SendRawPacket(packet.data(), packet.size(), false);
    }
}

}  // namespace mdl
