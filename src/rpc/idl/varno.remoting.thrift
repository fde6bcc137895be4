// The local RPC API's public services: call control and the three event services a client
// hosts. Field ids and types are the wire contract; never renumber them.
namespace cpp varno.remoting
namespace py varno_remoting

enum CallState {
  CallStateConnecting = 0,
  CallStateCalling = 1,
  CallStateRinging = 2,
  CallStateBusy = 3,
  CallStateDeclined = 4,
  CallStateFailed = 5,
  CallStateConnected = 6,
  CallStateOnHold = 7,
  CallStateHolding = 8,
  CallStateResuming = 9,
  CallStateIdle = 10,
  CallStateDisconnecting = 11,
  CallStateDisconnected = 12,
  CallStateDeclining = 13,
  CallStateRemoteHold = 14,
  CallStateTransferring = 15,
  CallStateBlindTransferring = 16,
  CallStateTerminated = 17
}

enum CallFailure {
  CallFailureForbidden = 0,
  CallFailureNotFound = 1,
  CallFailureTemporarilyUnavailable = 2,
  CallFailureNotAcceptableHere = 3,
  CallFailureUnknown = 4
}

enum DtmfTone {
  DtmfTone0 = 0,
  DtmfTone1 = 1,
  DtmfTone2 = 2,
  DtmfTone3 = 3,
  DtmfTone4 = 4,
  DtmfTone5 = 5,
  DtmfTone6 = 6,
  DtmfTone7 = 7,
  DtmfTone8 = 8,
  DtmfTone9 = 9,
  DtmfToneStar = 10,
  DtmfToneHash = 11
}

// Travels as a plain i32 (RpcEngine.start); any value but these is recorded as given.
enum ClientType {
  ClientTypeInvalid = 0,
  ClientTypeHeadset = 1,
  ClientTypeVendor = 99
}

enum SigningInFailure {
  SigningInFailureUnknown = 0,
  ConnectionFailed = 1,
  SigningInFailureAuthenticationFailed = 2,
  SigningInFailureUserDisabled = 3,
  SigningInFailurePasswordExpired = 4
}

enum SignoutReason {
  SignoutReasonUnknown = 0,
  SignoutReasonUserDisabled = 3,
  SignoutReasonPasswordExpired = 4
}

service CallService {
  list<string> getCalls(),
  CallState getCallState(1: string callId),
  string getRemotePartyDisplayName(1: string callId),
  string getRemotePartyDisplayNumber(1: string callId),
  string getRemotePartyId(1: string callId),
  i64 getDuration(1: string callId),
  i64 getStartTime(1: string callId),
  bool isSystemMicMuted(),
  void placeCall(1: string phoneNumber),
  void answerCall(1: string callId),
  void declineCall(1: string callId),
  void hangupCall(1: string callId),
  void holdCall(1: string callId),
  void resumeCall(1: string callId),
  void transferCallTo(1: string callId, 2: string remoteParty),
  bool sendDtmf(1: string callId, 2: DtmfTone tone),
  void setSystemMicMuted(1: bool muted),
  void playAlertSoundInCall(1: string callId, 2: string soundFile)
}

// onCallStateChanged always comes just before the specific event of the new state.
service CallStateEvents {
  oneway void onConnecting(1: string callId),
  oneway void onCalling(1: string callId),
  oneway void onRinging(1: string callId),
  oneway void onBusy(1: string callId),
  oneway void onDeclined(1: string callId),
  oneway void onFailed(1: string callId, 2: CallFailure failure, 3: string reasonMessage),
  oneway void onConnected(1: string callId),
  oneway void onOnHold(1: string callId),
  oneway void onHolding(1: string callId),
  oneway void onResuming(1: string callId),
  oneway void onIdle(1: string callId),
  oneway void onDisconnecting(1: string callId),
  oneway void onDisconnected(1: string callId),
  oneway void onDeclining(1: string callId),
  oneway void onRemoteHold(1: string callId),
  oneway void onTransferring(1: string callId),
  oneway void onBlindTransferring(1: string callId),
  oneway void onTerminated(1: string callId),
  oneway void onCallStateChanged(1: string callId, 2: CallState state),
  oneway void onSystemMicMuteChanged(1: bool muted)
}

service CallLifecycleEvents {
  oneway void onCallCreated(1: string callId),
  oneway void onCallTerminated(1: string callId)
}

service EngineEvents {
  oneway void onSigningIn(),
  oneway void onSigningInFailed(1: SigningInFailure reason),
  oneway void onSignedIn(),
  oneway void onSigningOut(1: SignoutReason reason),
  oneway void onSignedOut(1: SignoutReason reason)
}
