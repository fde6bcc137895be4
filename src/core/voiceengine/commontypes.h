#pragma once

#include <cstddef>
#include <cstdint>

// Value types that the engine interfaces exchange with their callers (the voice engine adapter
// and the voice channel), with the field names and meanings those callers use.
namespace voe {

// One codec the engine offers or is told to use. `plname` is NUL-terminated.
struct CodecInst {
    int pltype = -1;       // RTP payload type
    char plname[32] = {};  // encoding name as written in SDP ("PCMU", "opus", ...)
    int plfreq = 0;        // sample rate [Hz]: for G722 the codec's 16000, not the RTP clock
    int pacsize = 0;       // samples per packet at plfreq
    std::size_t channels = 1;
    int rate = 0;  // bit rate [bit/s]
};

// The receive figures of a channel's call-quality computation (RFC 3550 section 6.4).
struct CallStatistics {
    std::uint16_t fractionLost = 0;  // 0..255, fraction of 256
    std::uint32_t cumulativeLost = 0;
    std::uint32_t extendedMax = 0;  // extended highest sequence number received
    std::uint32_t jitterSamples = 0;
    std::int64_t rttMs = -1;
    std::size_t bytesSent = 0;
    int packetsSent = 0;
    std::size_t bytesReceived = 0;
    int packetsReceived = 0;
};

// When a packet arrived; -1 when unknown (the call's UDP transport passes -1, -1).
struct PacketTime {
    PacketTime() = default;
    PacketTime(std::int64_t ts, std::int64_t ns) : timestamp(ts), notBefore(ns) {}
    std::int64_t timestamp = -1;
    std::int64_t notBefore = -1;
};

// Trace level bits.
enum TraceLevel : int {
    kTraceNone = 0x0000,
    kTraceStateInfo = 0x0001,
    kTraceWarning = 0x0002,
    kTraceError = 0x0004,
    kTraceCritical = 0x0008,
    kTraceApiCall = 0x0010,
    kTraceDefault = 0x00ff,
    kTraceModuleCall = 0x0020,
    kTraceMemory = 0x0100,
    kTraceTimer = 0x0200,
    kTraceStream = 0x0400,
    kTraceDebug = 0x0800,
    kTraceInfo = 0x1000,
    kTraceTerseInfo = 0x2000,
    kTraceAll = 0xffff,
};

// Which audio device the engine opens when Init is given none. The adapter asks for 2 (the
// Windows core audio layer of the original numbering), which here means the platform default.
enum AudioLayers {
    kAudioPlatformDefault = 0,
    kAudioWindowsWave = 1,
    kAudioWindowsCore = 2,
    kAudioLinuxAlsa = 3,
    kAudioLinuxPulse = 4,
    kAudioNull = 100,  // ours: a silent device on a real-time clock (headless use)
};

enum FileFormats {
    kFileFormatWavFile = 1,
    kFileFormatCompressedFile = 2,
    kFileFormatPcm16kHzFile = 7,
    kFileFormatPcm8kHzFile = 8,
    kFileFormatPcm32kHzFile = 9,
};

// Processing modes (VoEAudioProcessing). "Unchanged" keeps the mode set before; "Default" is the
// desktop's: the full canceller with moderate suppression, moderate noise suppression, adaptive
// digital gain.
enum EcModes { kEcUnchanged = 0, kEcDefault, kEcConference, kEcAec, kEcAecm };
enum NsModes {
    kNsUnchanged = 0,
    kNsDefault,
    kNsConference,
    kNsLowSuppression,
    kNsModerateSuppression,
    kNsHighSuppression,
    kNsVeryHighSuppression,
};
enum AgcModes {
    kAgcUnchanged = 0,
    kAgcDefault,
    kAgcAdaptiveAnalog,
    kAgcAdaptiveDigital,
    kAgcFixedDigital,
};
enum VadModes { kVadConventional = 0, kVadAggressiveLow, kVadAggressiveMid, kVadAggressiveHigh };

}  // namespace voe
