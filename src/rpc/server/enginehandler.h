#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include <boost/signals2/connection.hpp>

#include "rpc/idl/EngineEvents.h"
#include "rpc/idl/RpcEngine.h"
#include "rpc/server/rpcservices.h"

namespace mdl {
class UserAccountEvent;
}

namespace api {

class CallServiceHandler;
class ClientConnection;
class EventRelay;
class RpcServer;

// The RpcEngine service of one client connection: checks the client's identity and key in
// start, guards the later calls, opens and closes the event channel back to the client and
// forwards the account's sign-in events to it. Made by the processor factory with the
// connection's call service handler; wire calls on the connection thread, account events on
// the GUI thread, setEnabled and the getters from any thread.
class EngineHandler : public varno::remoting::priv::RpcEngineIf,
                      public std::enable_shared_from_this<EngineHandler> {
public:
    // The maker's own vendor id, the only one that may use client type 99.
    static constexpr const char* kOwnVendorId = "orlisk";
    static constexpr const char* kServerVersion = "1.12.13";

    EngineHandler(RpcServer& server, std::uint32_t id, const RpcServices& services,
                  std::shared_ptr<CallServiceHandler> callService,
                  std::shared_ptr<ClientConnection> connection);
    ~EngineHandler() override;
    // GUI thread. Subscribes to the account's events; the slot holds the handler only while it
    // runs.
    void connectAccount();
    EngineHandler(const EngineHandler&) = delete;
    EngineHandler& operator=(const EngineHandler&) = delete;

    std::int32_t getMinApiVersion() override { return 1; }
    std::int32_t getMaxApiVersion() override { return 1; }
    void start(std::int32_t version, const std::string& apiKey, const std::string& vendorId,
               const std::string& vendorName, std::int32_t clientType, const std::string& clientId,
               const std::string& clientName) override;
    void setProductName(const std::string& name) override;
    void openTcpEventChannel(std::int16_t port) override;
    void openIpcEventChannel(const std::string& ipcChannelName, std::int32_t serviceId) override;
    void closeEventChannel() override;
    void getEngineVersion(std::string& result) override;
    void getRpcServerVersion(std::string& result) override;
    bool isSignedIn() override;

    void setEnabled(bool enabled);
    std::string getVendorId();
    std::int32_t getClientType();
    std::string getClientId();
    std::string getClientName();
    std::string getProductName();

private:
    void checkApiAccess();
    void setEngineListener(varno::remoting::EngineEventsIf* listener);
    // Makes `channel` the current one; the previous one goes after.
    void useChannel(std::shared_ptr<EventRelay> channel);
    void resetListeners();
    void onAccountEvent(const std::shared_ptr<mdl::UserAccountEvent>& event);
    std::string tag() const;

    RpcServer& server_;
    const std::uint32_t id_;
    RpcServices services_;
    std::shared_ptr<ClientConnection> connection_;

    std::mutex mutex_;
    std::int32_t apiVersion_ = 0;
    bool enabled_ = true;
    std::string vendorId_;
    std::string vendorName_;
    std::int32_t clientType_ = 0;
    std::string clientId_;
    std::string clientName_;
    std::string productName_;
    varno::remoting::EngineEventsIf* engineListener_ = nullptr;
    // The account's, as its events on the GUI thread tell it: the account itself is not read
    // from the connection thread.
    bool signedIn_ = false;

    std::shared_ptr<boost::signals2::scoped_connection> accountConnection_;
    std::shared_ptr<EventRelay> eventChannel_;
    std::shared_ptr<CallServiceHandler> callService_;
};

}  // namespace api
