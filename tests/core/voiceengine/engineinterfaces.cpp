#include "engineinterfaces.h"

#include <gtest/gtest.h>
#include <strings.h>

namespace voetest {

using voe::DynWebRtc;

EngineInterfaces::EngineInterfaces()
    : engine(DynWebRtc::CreateVoiceEngine()),
      base(DynWebRtc::GetBaseInterface(engine)),
      codec(DynWebRtc::GetCodecInterface(engine)),
      dtmf(DynWebRtc::GetDtmfInterface(engine)),
      encryption(DynWebRtc::GetEncryptionInterface(engine)),
      file(DynWebRtc::GetFileInterface(engine)),
      hardware(DynWebRtc::GetHardwareInterface(engine)),
      network(DynWebRtc::GetNetworkInterface(engine)),
      rtp(DynWebRtc::GetRtpRtcpInterface(engine)),
      volume(DynWebRtc::GetVolumeInterface(engine)) {}

EngineInterfaces::~EngineInterfaces() { Release(); }

void EngineInterfaces::Release() {
    if (engine == nullptr) return;
    base->Terminate();
    volume.reset();
    rtp.reset();
    network.reset();
    hardware.reset();
    file.reset();
    encryption.reset();
    dtmf.reset();
    codec.reset();
    base.reset();
    EXPECT_TRUE(DynWebRtc::DeleteVoiceEngine(engine, false));
}

voe::CodecInst EngineInterfaces::Codec(const char* name, int rateHz) const {
    voe::CodecInst inst{};
    for (int i = 0; i < codec->NumOfCodecs(); ++i) {
        codec->GetCodec(i, inst);
        if (strcasecmp(inst.plname, name) == 0 && inst.plfreq == rateHz) return inst;
    }
    ADD_FAILURE() << "no codec " << name << "/" << rateHz;
    return inst;
}

}  // namespace voetest
