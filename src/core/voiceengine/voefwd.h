#pragma once

// The voice engine's classes declared ahead of use, for headers that pass them by pointer only
// (the engine's adapter, the media module's interface, the factory) and should not pull in
// their definitions.
namespace voe {
class IAudioDevice;
class ITraceCallback;
class VoEAudioProcessing;
class VoEBase;
class VoECodec;
class VoEDtmf;
class VoEEncryption;
class VoEFile;
class VoEHardware;
class VoENetwork;
class VoERTP_RTCP;
class VoEVolumeControl;
class VoiceEngine;
}  // namespace voe
