#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <random>
#include <thread>

#include "voiceengine/audiolevel.h"
#include "voiceengine/audioprocessor.h"
#include "voiceengine/channeltable.h"
#include "voiceengine/dtmftonegenerator.h"
#include "voiceengine/framering.h"
#include "voiceengine/framesignal.h"
#include "voiceengine/iaudiodevice.h"
#include "voiceengine/voeaudioprocessing.h"
#include "voiceengine/voebase.h"
#include "voiceengine/voecodec.h"
#include "voiceengine/voedtmf.h"
#include "voiceengine/voeencryption.h"
#include "voiceengine/voeerrors.h"
#include "voiceengine/voefile.h"
#include "voiceengine/voehardware.h"
#include "voiceengine/voenetwork.h"
#include "voiceengine/voertprtcp.h"
#include "voiceengine/voevolumecontrol.h"
#include "voiceengine/voiceengine.h"

namespace voe {

class IAudioClock;

// The engine behind the ten interfaces. One object implements them all; its operations are
// spread over one unit per interface (voebaseimpl.cpp, voecodecimpl.cpp, ...), this file's
// unit holding life, the device callbacks and the send worker.
//
//   device thread:  RecordedData -> capture ring ----------.
//                   NeedMorePlayData <- mix of channels     |
//   send worker:    ring -> level -> each sending channel's ChannelSender -> transport
//   transport:      ReceivedRTPPacket -> channel's ChannelReceiver -> jitter buffer
//
// Interface calls come from the engine (GUI) thread, except the ReceivedRTP/RTCPPacket calls
// from the transports' threads. Reference counted: Create holds one reference, each
// GetInterface one more; the object goes when Delete has been called and the last is released.
class VoiceEngineImpl final : public VoiceEngine,
                              public VoEBase,
                              public VoECodec,
                              public VoEDtmf,
                              public VoEEncryption,
                              public VoEFile,
                              public VoEHardware,
                              public VoENetwork,
                              public VoERTP_RTCP,
                              public VoEVolumeControl,
                              public VoEAudioProcessing,
                              private IAudioTransport {
public:
    VoiceEngineImpl();
    VoiceEngineImpl(const VoiceEngineImpl&) = delete;
    VoiceEngineImpl& operator=(const VoiceEngineImpl&) = delete;

    static VoiceEngineImpl* From(VoiceEngine* engine) {
        return static_cast<VoiceEngineImpl*>(engine);
    }
    void AddRef() { refs_.fetch_add(1); }
    // The Delete half: drops Create's reference. True when the engine went at once.
    bool DeleteEngine();

    // Every interface's Release.
    int Release() override;

    // ---- VoEBase ----
    int Init(IAudioDevice* externalDevice, AudioProcessing* apm) override;
    int Terminate() override;
    int CreateChannel() override;
    int DeleteChannel(int channel) override;
    int StartReceive(int channel) override;
    int StopReceive(int channel) override;
    int StartPlayout(int channel) override;
    int StopPlayout(int channel) override;
    int StartSend(int channel) override;
    int StopSend(int channel) override;
    int GetVersion(char version[1024]) override;
    int LastError() override { return lastError_.load(); }

    // ---- VoECodec ----
    int NumOfCodecs() override;
    int GetCodec(int index, CodecInst& codec) override;
    int SetSendCodec(int channel, const CodecInst& codec) override;
    int GetSendCodec(int channel, CodecInst& codec) override;
    int SetRecPayloadType(int channel, const CodecInst& codec) override;
    int GetRecPayloadType(int channel, CodecInst& codec) override;
    int SetSendCNPayloadType(int channel, int type, int frequencyHz) override;
    int SetVADStatus(int channel, bool enable, VadModes mode, bool disableDTX) override;
    int SetExternalSendCodec(int channel, int payloadType, IAudioEncoder* encoder) override;
    int SetExternalReceiveCodec(int channel, int payloadType, IAudioDecoder* decoder,
                                int sampleRateHz) override;

    // ---- VoEDtmf ----
    int SendTelephoneEvent(int channel, int eventCode, bool outOfBand, int lengthMs,
                           int attenuationDb) override;
    int SetSendTelephoneEventPayloadType(int channel, unsigned char type) override;
    int GetSendTelephoneEventPayloadType(int channel, unsigned char& type) override;
    int SetDtmfFeedbackStatus(bool enable, bool directFeedback) override;
    int GetDtmfFeedbackStatus(bool& enabled, bool& directFeedback) override;
    int RegisterTelephoneEventDetection(int channel, ITelephoneEventObserver& observer) override;
    int DeRegisterTelephoneEventDetection(int channel) override;

    // ---- VoEEncryption ----
    int RegisterExternalEncryption(int channel, IEncryption& encryption) override;
    int DeRegisterExternalEncryption(int channel) override;

    // ---- VoEFile ----
    int StartPlayingFileLocally(int channel, const char* fileNameUtf8, bool loop,
                                FileFormats format, float volumeScaling, int startPointMs,
                                int stopPointMs) override;
    int StopPlayingFileLocally(int channel) override;
    int IsPlayingFileLocally(int channel) override;

    // ---- VoEHardware ----
    int SetAudioDeviceLayer(AudioLayers layer) override;
    int GetAudioDeviceLayer(AudioLayers& layer) override;
    int GetNumOfRecordingDevices(int& devices) override;
    int GetNumOfPlayoutDevices(int& devices) override;
    int GetRecordingDeviceName(int index, char name[128], char guid[128]) override;
    int GetPlayoutDeviceName(int index, char name[128], char guid[128]) override;
    int SetRecordingDevice(int index, bool bothStereoChannels) override;
    int SetPlayoutDevice(int index) override;

    // ---- VoENetwork ----
    int RegisterExternalTransport(int channel, ITransport& transport) override;
    int DeRegisterExternalTransport(int channel) override;
    int ReceivedRTPPacket(int channel, const void* data, std::size_t length,
                          const PacketTime& packetTime) override;
    int ReceivedRTCPPacket(int channel, const void* data, std::size_t length) override;

    // ---- VoERTP_RTCP ----
    int SetRTCPStatus(int channel, bool enable) override;
    int GetRTCPStatus(int channel, bool& enabled) override;
    int SetLocalSSRC(int channel, unsigned int ssrc) override;
    int GetLocalSSRC(int channel, unsigned int& ssrc) override;
    int GetRemoteSSRC(int channel, unsigned int& ssrc) override;
    int GetRTCPStatistics(int channel, CallStatistics& stats) override;
    int GetRemoteRTCPData(int channel, unsigned int& ntpHigh, unsigned int& ntpLow,
                          unsigned int& timestamp, unsigned int& playoutTimestamp,
                          unsigned int* jitter, unsigned short* fractionLost) override;

    // ---- VoEVolumeControl ----
    int SetInputMute(int channel, bool enable) override;
    int GetInputMute(int channel, bool& enabled) override;
    int GetSpeechInputLevel(unsigned int& level) override;
    int GetSpeechOutputLevel(int channel, unsigned int& level) override;

    // ---- VoEAudioProcessing ----
    int SetEcStatus(bool enable, EcModes mode) override;
    int GetEcStatus(bool& enabled, EcModes& mode) override;
    int SetNsStatus(bool enable, NsModes mode) override;
    int GetNsStatus(bool& enabled, NsModes& mode) override;
    int SetAgcStatus(bool enable, AgcModes mode) override;
    int GetAgcStatus(bool& enabled, AgcModes& mode) override;

private:
    ~VoiceEngineImpl() override;

    // Records the error and returns -1, for `return Fail(...)` in the operations.
    int Fail(Error error, const char* operation);
    // One processing stage's switch and mode, kept in `on` and `current` once the processor
    // took them.
    template <typename Mode, typename Enable>
    int SetProcessing(const char* what, bool enable, Mode mode, bool& on, Mode& current,
                      Enable enableStage);
    // The channel for an operation of the engine thread, or null (and the error set).
    Channel* ChannelFor(int channel, const char* operation);
    void UpdateDevice();
    void StartWorker();
    void StopWorker();
    void RunWorker();

    // IAudioTransport, on the device's thread.
    void RecordedData(const std::int16_t* samples, std::size_t count, int sampleRateHz) override;
    void NeedMorePlayData(std::int16_t* samples, std::size_t count, int sampleRateHz) override;
    void WaitCaptureProcessed() override;

    std::atomic<int> refs_{1};
    std::atomic<bool> deleted_{false};
    std::atomic<int> lastError_{0};

    bool initialized_ = false;
    AudioLayers layer_ = kAudioPlatformDefault;
    IAudioDevice* device_ = nullptr;
    std::unique_ptr<IAudioClock> ownedClock_;
    std::unique_ptr<IAudioDevice> ownedDevice_;
    int playoutRateHz_ = 16000;
    int recordingRateHz_ = 16000;
    std::mt19937 random_;

    ChannelTable channels_;

    // Send worker.
    FrameRing captureRing_;
    FrameSignal captureReady_;
    std::atomic<bool> stopWorker_{false};
    std::thread worker_;
    std::atomic<std::uint64_t> framesPushed_{0};
    std::atomic<std::uint64_t> framesProcessed_{0};
    std::atomic<std::uint64_t> framesDropped_{0};

    // Playout.
    std::array<std::int32_t, 480> mix_{};
    AudioLevel inputLevel_;
    AudioLevel outputLevel_;

    // Echo cancellation, noise suppression and gain control between capture and the channels;
    // the worker's copy of the frame it processes.
    AudioProcessor processor_;
    std::array<std::int16_t, 480> processed_{};
    // The switches and modes as set ("unchanged" resolved), the defaults of the processor.
    bool ec_ = false;
    EcModes ecMode_ = kEcAec;
    bool ns_ = false;
    NsModes nsMode_ = kNsDefault;
    bool agc_ = false;
    AgcModes agcMode_ = kAgcAdaptiveDigital;
    // DTMF feedback: the engine thread posts a request (event, length and a serial number
    // packed by PackFeedback); the playout thread starts its tone when the serial changes.
    std::uint64_t PackFeedback(int event, int lengthMs);
    std::atomic<std::uint64_t> feedbackRequest_{0};
    std::uint64_t feedbackSerial_ = 0;
    std::uint64_t feedbackSeen_ = 0;
    DtmfToneGenerator feedbackTone_;
    std::array<std::int16_t, 480> feedbackFrame_{};
    bool dtmfFeedback_ = true;
    bool dtmfDirectFeedback_ = false;
};

}  // namespace voe
