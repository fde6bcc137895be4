#include "engine/media/externalsrtp.h"

#include <algorithm>
#include <cstring>

#include "engine/media/imediamodule.h"
#include "engine/media/isrtpsession.h"
#include "engine/media/mediamodule.h"
#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "voiceengine/voeencryption.h"

namespace mdl {
namespace {

orlisk::LogChannel g_externalSrtpChannel(L"srtp");

void Wipe(std::string& key) {
    std::fill(key.begin(), key.end(), '\0');
    key.clear();
}

}  // namespace

ExternalSrtp::ExternalSrtp(voe::VoEEncryption& encryption, int channel)
    : encryption_(encryption), channel_(channel) {}

ExternalSrtp::~ExternalSrtp() { disable(); }

bool ExternalSrtp::HasKeys(const std::string& localKey, const std::string& remoteKey) const {
    return enabled_ && !localKey_.empty() && !remoteKey_.empty() && localKey_ == localKey &&
           remoteKey_ == remoteKey;
}

bool ExternalSrtp::enable(const SRTPCrypto& suite, const std::string& localKey,
                          const std::string& remoteKey) {
    ORLISK_LOG(g_externalSrtpChannel, orlisk::sev::trace)
        << "ExternalSrtp::enable: isEnabled_=" << (enabled_ ? 1 : 0);
    if (enabled_) {
        return outbound_ && outbound_->Valid() && inbound_ && inbound_->Valid();
    }
    // Without the media module there is no SRTP: the encryptor registers all the same and
    // drops every packet, never sending one in the clear.
    if (IMediaModule* module = MediaModule::Get()) {
        outbound_ = module->CreateSrtpSession();
        inbound_ = module->CreateSrtpSession();
    }
    const bool sessions =
        outbound_ && inbound_ &&
        (outbound_->Initialize(suite.suite, localKey, ISrtpSession::Direction::kOutbound) &
         inbound_->Initialize(suite.suite, remoteKey, ISrtpSession::Direction::kInbound));
    if (encryption_.RegisterExternalEncryption(channel_, *this) != 0) {
        ORLISK_LOG(g_externalSrtpChannel, orlisk::sev::warning)
            << "ExternalSrtp::enable: the engine refused the encryptor of channel " << channel_;
        outbound_.reset();
        inbound_.reset();
        return false;
    }
    registered_ = true;
    enabled_ = true;
    localKey_ = localKey;
    remoteKey_ = remoteKey;
    return sessions;
}

void ExternalSrtp::disable() {
    ORLISK_LOG(g_externalSrtpChannel, orlisk::sev::trace)
        << "ExternalSrtp::disable: isEnabled_ << " << (enabled_ ? 1 : 0);
    if (!enabled_) {
        return;
    }
    if (registered_ && encryption_.DeRegisterExternalEncryption(channel_) != 0) {
        // The channel is gone already; the engine makes no further call either way.
        ORLISK_LOG(g_externalSrtpChannel, orlisk::sev::warning)
            << "ExternalSrtp::disable: no encryptor registered on channel " << channel_;
    }
    registered_ = false;
    outbound_.reset();
    inbound_.reset();
    enabled_ = false;
    Wipe(localKey_);
    Wipe(remoteKey_);
}

void ExternalSrtp::Run(const char* operation, int channel, unsigned char* in, unsigned char* out,
                       int bytesIn, int* bytesOut, bool outbound, bool rtcp) {
    *bytesOut = 0;
    if (!outbound) {
        lastInboundOk_ = false;
    }
    if (channel != channel_) {
        ORLISK_LOG(g_externalSrtpChannel, orlisk::sev::warning)
            << "ExternalSrtp::" << operation << " incorrect channel received: " << channel
            << " expected " << channel_;
        return;
    }
    ISrtpSession* session = outbound ? outbound_.get() : inbound_.get();
    if (session == nullptr || !session->Valid()) {
        ORLISK_LOG(g_externalSrtpChannel, orlisk::sev::error)
            << "ExternalSrtp::" << operation << " error: No session";
        return;
    }
    if (bytesIn <= 0) {
        return;
    }
    std::memcpy(out, in, static_cast<std::size_t>(bytesIn));
    int length = bytesIn;
    const int err =
        outbound ? session->Protect(out, &length, rtcp) : session->Unprotect(out, &length, rtcp);
    if (err != 0) {
        if (!outbound) {
            ++inboundFailures_;
        }
        ORLISK_LOG(g_externalSrtpChannel, orlisk::sev::error)
            << "ExternalSrtp::" << operation << " err: " << err;
        return;
    }
    *bytesOut = length;
    if (!outbound) {
        lastInboundOk_ = true;
    }
}

void ExternalSrtp::encrypt(int channel, unsigned char* in_data, unsigned char* out_data,
                           int bytes_in, int* bytes_out) {
    Run("encrypt", channel, in_data, out_data, bytes_in, bytes_out, true, false);
}

void ExternalSrtp::decrypt(int channel, unsigned char* in_data, unsigned char* out_data,
                           int bytes_in, int* bytes_out) {
    Run("decrypt", channel, in_data, out_data, bytes_in, bytes_out, false, false);
}

void ExternalSrtp::encrypt_rtcp(int channel, unsigned char* in_data, unsigned char* out_data,
                                int bytes_in, int* bytes_out) {
    Run("encrypt_rtcp", channel, in_data, out_data, bytes_in, bytes_out, true, true);
}

void ExternalSrtp::decrypt_rtcp(int channel, unsigned char* in_data, unsigned char* out_data,
                                int bytes_in, int* bytes_out) {
    Run("decrypt_rtcp", channel, in_data, out_data, bytes_in, bytes_out, false, true);
}

}  // namespace mdl
