#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "engine/media/srtpcrypto.h"
#include "voiceengine/iencryption.h"

namespace voe {
class VoEEncryption;
}

namespace mdl {

class ISrtpSession;

// SRTP for one engine channel (RFC 3711 with SDES keys, RFC 4568): the engine passes every RTP
// and RTCP packet of the channel through it once it is enabled. Fails closed: when a session
// cannot be made from the keys, the encryptor is still installed and drops every packet of
// that direction, so media never runs in clear; enable() reports it and the caller stops media.
// enable and disable run on the engine thread; the packet operations on the engine's send
// thread (encrypt) and on the receive thread (decrypt), each direction with its own session.
class ExternalSrtp final : public voe::IEncryption {
public:
    // `encryption` (not owned) must outlive this object.
    ExternalSrtp(voe::VoEEncryption& encryption, int channel);
    ~ExternalSrtp() override;
    ExternalSrtp(const ExternalSrtp&) = delete;
    ExternalSrtp& operator=(const ExternalSrtp&) = delete;

    // Our key protects what we send, the peer's what we receive (30 bytes of key material
    // each). False when either session could not be created or the engine refused the
    // encryptor; packets are then dropped rather than sent or played in clear.
    bool enable(const SRTPCrypto& suite, const std::string& localKey, const std::string& remoteKey);
    void disable();
    bool IsEnabled() const { return enabled_; }
    bool HasKeys(const std::string& localKey, const std::string& remoteKey) const;

    // Whether the last packet unprotected on the calling (receive) thread authenticated.
    bool LastInboundAuthentic() const { return lastInboundOk_; }
    int AuthenticationFailures() const { return inboundFailures_; }

    void encrypt(int channel, unsigned char* in_data, unsigned char* out_data, int bytes_in,
                 int* bytes_out) override;
    void decrypt(int channel, unsigned char* in_data, unsigned char* out_data, int bytes_in,
                 int* bytes_out) override;
    void encrypt_rtcp(int channel, unsigned char* in_data, unsigned char* out_data, int bytes_in,
                      int* bytes_out) override;
    void decrypt_rtcp(int channel, unsigned char* in_data, unsigned char* out_data, int bytes_in,
                      int* bytes_out) override;

private:
    void Run(const char* operation, int channel, unsigned char* in, unsigned char* out, int bytesIn,
             int* bytesOut, bool outbound, bool rtcp);

    voe::VoEEncryption& encryption_;
    const int channel_;
    bool enabled_ = false;
    bool registered_ = false;
    std::unique_ptr<ISrtpSession> outbound_;
    std::unique_ptr<ISrtpSession> inbound_;
    std::string localKey_;
    std::string remoteKey_;
    std::atomic<bool> lastInboundOk_{false};
    std::atomic<int> inboundFailures_{0};
};

}  // namespace mdl
