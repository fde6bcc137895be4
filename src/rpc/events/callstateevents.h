#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "rpc/idl/CallStateEvents.h"

namespace api {

class AsyncEventQueue;

// The client's CallStateEvents service as the call service handler calls it: each call copies
// its arguments and returns at once; the channel's queue writes it later. Owned by its
// EventRelay; called from any thread (the GUI thread in practice).
class CallStateEvents : public varno::remoting::CallStateEventsClient {
public:
    CallStateEvents(std::shared_ptr<apache::thrift::protocol::TProtocol> protocol,
                    AsyncEventQueue& queue, std::uint32_t id);

    void onConnecting(const std::string& callId) override;
    void onCalling(const std::string& callId) override;
    void onRinging(const std::string& callId) override;
    void onBusy(const std::string& callId) override;
    void onDeclined(const std::string& callId) override;
    void onConnected(const std::string& callId) override;
    void onOnHold(const std::string& callId) override;
    void onHolding(const std::string& callId) override;
    void onResuming(const std::string& callId) override;
    void onIdle(const std::string& callId) override;
    void onDisconnecting(const std::string& callId) override;
    void onDisconnected(const std::string& callId) override;
    void onDeclining(const std::string& callId) override;
    void onRemoteHold(const std::string& callId) override;
    void onTransferring(const std::string& callId) override;
    void onBlindTransferring(const std::string& callId) override;
    void onTerminated(const std::string& callId) override;
    void onFailed(const std::string& callId, varno::remoting::CallFailure failure,
                  const std::string& reasonMessage) override;
    void onCallStateChanged(const std::string& callId, varno::remoting::CallState state) override;
    void onSystemMicMuteChanged(bool muted) override;

private:
    void relay(const char* name, std::function<void()> write);

    AsyncEventQueue& queue_;
    std::uint32_t id_;
};

}  // namespace api
