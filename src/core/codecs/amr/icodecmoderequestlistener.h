#pragma once

namespace voe {

// Receives the codec mode request (CMR, RFC 4867 4.3.1) that the peer put into a received
// AMR payload, so that the encoder of the same call sends in the mode the peer asked for. Called
// on the engine's receive path; implementations must tolerate that thread.
class ICodecModeRequestListener {
public:
    virtual ~ICodecModeRequestListener() = default;
    virtual void OnCodecModeRequest(int cmr) = 0;
};

}  // namespace voe
