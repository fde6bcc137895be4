#pragma once

// The engine's last-error codes (VoEBase::LastError). Every interface operation that fails
// returns -1 and leaves one of these; the numbers run from 8000 up.
namespace voe {

enum Error : int {
    kVeNoError = 0,
    kVeInvalidArgument = 8005,
    kVeChannelNotValid = 8002,
    kVeFuncNotSupported = 8003,
    kVeInvalidListNr = 8004,
    kVeInvalidPort = 8006,
    kVeInvalidPlname = 8007,
    kVeInvalidPlfreq = 8008,
    kVeInvalidPlType = 8009,
    kVeInvalidPacketSize = 8010,
    kVeAlreadySending = 8012,
    kVeInvalidIpAddress = 8013,
    kVeAlreadyPlaying = 8014,
    kVeNotPlaying = 8016,
    kVeBadFile = 8021,
    kVeNotInited = 8026,
    kVeNotSending = 8028,
    kVeExtTransportNotSupported = 8029,
    kVeExternalTransportEnabled = 8030,
    kVeStopRecordingFailed = 8031,
    kVeInvalidRate = 8032,
    kVeInvalidPacket = 8033,
    kVeNoGqos = 8034,
    kVeInvalidTimestamp = 8035,
    kVeReceivePacketTimeout = 8036,
    kVeStillPlayingPrevDtmf = 8037,
    kVeInitFailedWrongExpiry = 8038,
    kVeSendingStoppedByExtTransport = 8039,
    kVeCannotAddConfChannel = 8047,
    kVeCannotRemoveConfChannel = 8048,
    kVeInvalidTelephoneEvent = 8049,
    kVeTooManyChannels = 8050,
    kVeAudioDeviceModuleError = 9001,
    kVeCannotStartPlayout = 9002,
    kVeCannotStartRecording = 9003,
    kVeCannotCreateChannel = 9004,
    kVeCannotSetSendCodec = 9005,
    kVeCannotSetRecCodec = 9006,
    kVeAlreadyInitialized = 9007,
    kVeNoExternalTransport = 9008,
    kVeCannotAccessFile = 9009,
    kVeInvalidDevice = 9010,
    kVeApmError = 9011,
};

}  // namespace voe
