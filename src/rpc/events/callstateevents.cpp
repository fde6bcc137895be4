#include "rpc/events/callstateevents.h"

#include "rpc/events/relayevent.h"

namespace api {

using varno::remoting::CallStateEventsClient;

CallStateEvents::CallStateEvents(std::shared_ptr<apache::thrift::protocol::TProtocol> protocol,
                                 AsyncEventQueue& queue, std::uint32_t id)
    : CallStateEventsClient(std::move(protocol)), queue_(queue), id_(id) {}

void CallStateEvents::relay(const char* name, std::function<void()> write) {
    RelayEvent(queue_, id_, name, std::move(write));
}

void CallStateEvents::onConnecting(const std::string& callId) {
    relay("api::CallStateEvents::onConnecting",
          [this, callId] { CallStateEventsClient::onConnecting(callId); });
}

void CallStateEvents::onCalling(const std::string& callId) {
    relay("api::CallStateEvents::onCalling",
          [this, callId] { CallStateEventsClient::onCalling(callId); });
}

void CallStateEvents::onRinging(const std::string& callId) {
    relay("api::CallStateEvents::onRinging",
          [this, callId] { CallStateEventsClient::onRinging(callId); });
}

void CallStateEvents::onBusy(const std::string& callId) {
    relay("api::CallStateEvents::onBusy",
          [this, callId] { CallStateEventsClient::onBusy(callId); });
}

void CallStateEvents::onDeclined(const std::string& callId) {
    relay("api::CallStateEvents::onDeclined",
          [this, callId] { CallStateEventsClient::onDeclined(callId); });
}

void CallStateEvents::onConnected(const std::string& callId) {
    relay("api::CallStateEvents::onConnected",
          [this, callId] { CallStateEventsClient::onConnected(callId); });
}

void CallStateEvents::onOnHold(const std::string& callId) {
    relay("api::CallStateEvents::onOnHold",
          [this, callId] { CallStateEventsClient::onOnHold(callId); });
}

void CallStateEvents::onHolding(const std::string& callId) {
    relay("api::CallStateEvents::onHolding",
          [this, callId] { CallStateEventsClient::onHolding(callId); });
}

void CallStateEvents::onResuming(const std::string& callId) {
    relay("api::CallStateEvents::onResuming",
          [this, callId] { CallStateEventsClient::onResuming(callId); });
}

void CallStateEvents::onIdle(const std::string& callId) {
    relay("api::CallStateEvents::onIdle",
          [this, callId] { CallStateEventsClient::onIdle(callId); });
}

void CallStateEvents::onDisconnecting(const std::string& callId) {
    relay("api::CallStateEvents::onDisconnecting",
          [this, callId] { CallStateEventsClient::onDisconnecting(callId); });
}

void CallStateEvents::onDisconnected(const std::string& callId) {
    relay("api::CallStateEvents::onDisconnected",
          [this, callId] { CallStateEventsClient::onDisconnected(callId); });
}

void CallStateEvents::onDeclining(const std::string& callId) {
    relay("api::CallStateEvents::onDeclining",
          [this, callId] { CallStateEventsClient::onDeclining(callId); });
}

void CallStateEvents::onRemoteHold(const std::string& callId) {
    relay("api::CallStateEvents::onRemoteHold",
          [this, callId] { CallStateEventsClient::onRemoteHold(callId); });
}

void CallStateEvents::onTransferring(const std::string& callId) {
    relay("api::CallStateEvents::onTransferring",
          [this, callId] { CallStateEventsClient::onTransferring(callId); });
}

void CallStateEvents::onBlindTransferring(const std::string& callId) {
    relay("api::CallStateEvents::onBlindTransferring",
          [this, callId] { CallStateEventsClient::onBlindTransferring(callId); });
}

void CallStateEvents::onTerminated(const std::string& callId) {
    relay("api::CallStateEvents::onTerminated",
          [this, callId] { CallStateEventsClient::onTerminated(callId); });
}

void CallStateEvents::onFailed(const std::string& callId, varno::remoting::CallFailure failure,
                               const std::string& reasonMessage) {
    relay("api::CallStateEvents::onFailed", [this, callId, failure, reasonMessage] {
        CallStateEventsClient::onFailed(callId, failure, reasonMessage);
    });
}

void CallStateEvents::onCallStateChanged(const std::string& callId,
                                         varno::remoting::CallState state) {
    relay("api::CallStateEvents::onCallStateChanged",
          [this, callId, state] { CallStateEventsClient::onCallStateChanged(callId, state); });
}

void CallStateEvents::onSystemMicMuteChanged(bool muted) {
    relay("api::CallStateEvents::onSystemMicMuteChanged",
          [this, muted] { CallStateEventsClient::onSystemMicMuteChanged(muted); });
}

}  // namespace api
