// A client of the engine's RPC server on the client library, as another program on the computer
// would be: it connects to the engine's port, runs the steps of its command line in order and
// prints every reply and every event as one JSON line on its standard output.
//
//   rpcclient PORT STEP...
//   start[:KEY]               RpcEngine.start as a test vendor (the user's key unless KEY)
//   start-headset:VENDOR      RpcEngine.start as a headset integration (client type 1) of VENDOR
//   events                    opens the event channel; every event is printed from then on
//   ipc-events:ID             as events, but over a second connection that asks the engine to
//                             bring the events over the shared-memory channel of service ID
//   await:EVENT               waits (30 s at most) for one more EVENT than awaited before
//   METHOD[:ARG...]           a CallService or RpcEngine request; "$call" is the last created call
//   sleep:MS                  pauses
//   stay                      runs until it is terminated
//
// Lines: {"event":"onRinging","callId":"3"}, {"reply":"getCalls","value":["3"]},
// {"reply":"answerCall","error":"..."}, {"timeout":"onConnected"} (then it exits with 2).

#include <chrono>
#include <condition_variable>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/protocol/TMultiplexedProtocol.h>
#include <thrift/transport/TSocket.h>

#include "client/api/callservice.h"
#include "client/api/client.h"
#include "client/priv/eventrouter.h"
#include "orliskutils/stringutils.h"
#include "platform/localapikey.h"
#include "rpc/idl/RpcEngine.h"
#include "rpc/idl/wireconfiguration.h"

namespace {

// Everything printed, and the events seen so far for the await steps. Any thread.
class Output {
public:
    void Print(const std::string& line) {
        std::lock_guard lock(mutex_);
        std::cout << line << std::endl;
    }

    void Event(const std::string& name, const std::string& fields) {
        {
            std::lock_guard lock(mutex_);
            std::cout << "{\"event\":" << orlisk::JsonQuote(name) << fields << "}" << std::endl;
            ++seen_[name];
        }
        changed_.notify_all();
    }

    void CallCreated(const std::string& callId) {
        std::lock_guard lock(mutex_);
        lastCall_ = callId;
    }

    std::string LastCall() {
        std::lock_guard lock(mutex_);
        return lastCall_;
    }

    bool Await(const std::string& name) {
        std::unique_lock lock(mutex_);
        const int wanted = ++awaited_[name];
        return changed_.wait_for(lock, std::chrono::seconds(30),
                                 [&] { return seen_[name] >= wanted; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, int> seen_;
    std::map<std::string, int> awaited_;
    std::string lastCall_;
};

Output g_output;

std::string CallField(const std::string& callId) {
    return ",\"callId\":" + orlisk::JsonQuote(callId);
}

class StateEvents : public varno::remoting::CallStateEventsIf {
public:
    void onConnecting(const std::string& callId) override {
        g_output.Event("onConnecting", CallField(callId));
    }
    void onCalling(const std::string& callId) override {
        g_output.Event("onCalling", CallField(callId));
    }
    void onRinging(const std::string& callId) override {
        g_output.Event("onRinging", CallField(callId));
    }
    void onBusy(const std::string& callId) override { g_output.Event("onBusy", CallField(callId)); }
    void onDeclined(const std::string& callId) override {
        g_output.Event("onDeclined", CallField(callId));
    }
    void onConnected(const std::string& callId) override {
        g_output.Event("onConnected", CallField(callId));
    }
    void onOnHold(const std::string& callId) override {
        g_output.Event("onOnHold", CallField(callId));
    }
    void onHolding(const std::string& callId) override {
        g_output.Event("onHolding", CallField(callId));
    }
    void onResuming(const std::string& callId) override {
        g_output.Event("onResuming", CallField(callId));
    }
    void onIdle(const std::string& callId) override { g_output.Event("onIdle", CallField(callId)); }
    void onDisconnecting(const std::string& callId) override {
        g_output.Event("onDisconnecting", CallField(callId));
    }
    void onDisconnected(const std::string& callId) override {
        g_output.Event("onDisconnected", CallField(callId));
    }
    void onDeclining(const std::string& callId) override {
        g_output.Event("onDeclining", CallField(callId));
    }
    void onRemoteHold(const std::string& callId) override {
        g_output.Event("onRemoteHold", CallField(callId));
    }
    void onTransferring(const std::string& callId) override {
        g_output.Event("onTransferring", CallField(callId));
    }
    void onBlindTransferring(const std::string& callId) override {
        g_output.Event("onBlindTransferring", CallField(callId));
    }
    void onTerminated(const std::string& callId) override {
        g_output.Event("onTerminated", CallField(callId));
    }
    void onFailed(const std::string& callId, varno::remoting::CallFailure failure,
                  const std::string& reason) override {
        g_output.Event("onFailed", CallField(callId) +
                                       ",\"failure\":" + std::to_string(static_cast<int>(failure)) +
                                       ",\"reason\":" + orlisk::JsonQuote(reason));
    }
    void onCallStateChanged(const std::string& callId, varno::remoting::CallState state) override {
        g_output.Event("onCallStateChanged",
                       CallField(callId) + ",\"state\":" + std::to_string(static_cast<int>(state)));
    }
    void onSystemMicMuteChanged(bool muted) override {
        g_output.Event("onSystemMicMuteChanged",
                       std::string(",\"muted\":") + (muted ? "true" : "false"));
    }
};

class LifecycleEvents : public varno::remoting::CallLifecycleEventsIf {
public:
    void onCallCreated(const std::string& callId) override {
        g_output.CallCreated(callId);
        g_output.Event("onCallCreated", CallField(callId));
    }
    void onCallTerminated(const std::string& callId) override {
        g_output.Event("onCallTerminated", CallField(callId));
    }
};

class EngineEvents : public varno::remoting::EngineEventsIf {
public:
    void onSigningIn() override { g_output.Event("onSigningIn", ""); }
    void onSigningInFailed(varno::remoting::SigningInFailure reason) override {
        g_output.Event("onSigningInFailed",
                       ",\"reason\":" + std::to_string(static_cast<int>(reason)));
    }
    void onSignedIn() override { g_output.Event("onSignedIn", ""); }
    void onSigningOut(varno::remoting::SignoutReason reason) override {
        g_output.Event("onSigningOut", ",\"reason\":" + std::to_string(static_cast<int>(reason)));
    }
    void onSignedOut(varno::remoting::SignoutReason reason) override {
        g_output.Event("onSignedOut", ",\"reason\":" + std::to_string(static_cast<int>(reason)));
    }
};

// A second connection to the engine, started as the same client, whose event channel is a
// shared-memory channel served here: what a client connected over shared memory asks for.
class IpcEvents {
public:
    IpcEvents(std::uint16_t port, std::uint32_t serviceId) : key_(LocalApiKey::Read()) {
        transport_ = rpc::MakeFramedTransport(rpc::MakeLoopbackSocket(port));
        auto protocol = std::make_shared<apache::thrift::protocol::TBinaryProtocol>(transport_);
        engine_ = std::make_unique<varno::remoting::priv::RpcEngineClient>(
            std::make_shared<apache::thrift::protocol::TMultiplexedProtocol>(protocol,
                                                                             "RpcEngine"));
        transport_->open();
        engine_->start(1, key_, "test-vendor", "Test Vendor", 2, "rpcclient-ipc",
                       "RPC test client over shared memory");
        router_ = std::make_unique<varno::priv::EventRouter>(key_);
        router_->setCallStateEventsHandler(std::make_unique<StateEvents>());
        router_->setCallLifecycleEventsHandler(std::make_unique<LifecycleEvents>());
        router_->setEngineEventsHandler(std::make_unique<EngineEvents>());
        router_->startWithIpc(serviceId, serviceId);
        engine_->openIpcEventChannel(varno::priv::EventRouter::getIpcChannelName(serviceId),
                                     static_cast<std::int32_t>(serviceId));
    }

private:
    std::string key_;
    std::shared_ptr<apache::thrift::transport::TTransport> transport_;
    std::unique_ptr<varno::remoting::priv::RpcEngineClient> engine_;
    std::unique_ptr<varno::priv::EventRouter> router_;
};

std::uint16_t g_port = 0;
std::unique_ptr<IpcEvents> g_ipcEvents;

std::vector<std::string> Split(const std::string& step) {
    std::vector<std::string> parts;
    std::stringstream in(step);
    for (std::string part; std::getline(in, part, ':');) parts.push_back(part);
    return parts;
}

std::string Reply(const std::string& method, const std::string& value) {
    return "{\"reply\":" + orlisk::JsonQuote(method) + ",\"value\":" + value + "}";
}

// One request; its answer as the value of a reply line.
std::string Request(varno::VarnoClient& client, const std::vector<std::string>& parts) {
    varno::CallService& calls = *client.getCallService();
    const std::string& method = parts[0];
    const std::string arg = parts.size() > 1 ? parts[1] : "";
    const std::string arg2 = parts.size() > 2 ? parts[2] : "";
    if (method == "getCalls") {
        std::vector<std::string> ids;
        calls.getCalls(ids);
        std::string list = "[";
        for (const auto& id : ids) list += (list.size() > 1 ? "," : "") + orlisk::JsonQuote(id);
        return list + "]";
    }
    std::string text;
    if (method == "getCallState") return std::to_string(static_cast<int>(calls.getCallState(arg)));
    if (method == "getDuration") return std::to_string(calls.getDuration(arg));
    if (method == "getStartTime") return std::to_string(calls.getStartTime(arg));
    if (method == "isSystemMicMuted") return calls.isSystemMicMuted() ? "true" : "false";
    if (method == "sendDtmf")
        return calls.sendDtmf(arg, static_cast<varno::remoting::DtmfTone>(std::stoi(arg2)))
                   ? "true"
                   : "false";
    if (method == "getRemotePartyDisplayName")
        calls.getRemotePartyDisplayName(text, arg);
    else if (method == "getRemotePartyDisplayNumber")
        calls.getRemotePartyDisplayNumber(text, arg);
    else if (method == "getRemotePartyId")
        calls.getRemotePartyId(text, arg);
    else if (method == "placeCall")
        calls.placeCall(arg);
    else if (method == "answerCall")
        calls.answerCall(arg);
    else if (method == "declineCall")
        calls.declineCall(arg);
    else if (method == "hangupCall")
        calls.hangupCall(arg);
    else if (method == "holdCall")
        calls.holdCall(arg);
    else if (method == "resumeCall")
        calls.resumeCall(arg);
    else if (method == "transferCallTo")
        calls.transferCallTo(arg, arg2);
    else if (method == "setSystemMicMuted")
        calls.setSystemMicMuted(arg == "true");
    else if (method == "playAlertSoundInCall")
        calls.playAlertSoundInCall(arg, arg2);
    else
        throw std::invalid_argument("unknown step " + method);
    return orlisk::JsonQuote(text);
}

void Run(varno::VarnoClient& client, const std::string& step) {
    std::vector<std::string> parts = Split(step);
    for (auto& part : parts)
        if (part == "$call") part = g_output.LastCall();
    const std::string& name = parts[0];
    if (name == "events") {
        client.setCallLifecycleEventsHandler(std::make_unique<LifecycleEvents>());
        client.setEngineEventsHandler(std::make_unique<EngineEvents>());
        client.setCallStateEventsHandler(std::make_unique<StateEvents>());
        g_output.Print(Reply("events", "true"));
    } else if (name == "ipc-events") {
        g_ipcEvents = std::make_unique<IpcEvents>(
            g_port, static_cast<std::uint32_t>(std::stoul(parts.at(1))));
        g_output.Print(Reply("ipc-events", "true"));
    } else if (name == "await") {
        if (!g_output.Await(parts.at(1))) {
            g_output.Print("{\"timeout\":" + orlisk::JsonQuote(parts.at(1)) + "}");
            std::exit(2);
        }
    } else if (name == "sleep") {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(parts.at(1))));
    } else if (name == "stay") {
        for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    } else if (name == "start") {
        client.start(2, parts.size() > 1 ? parts[1] : "", "test-vendor", "Test Vendor", "rpcclient",
                     "RPC test client");
        g_output.Print(Reply("start", "true"));
    } else if (name == "start-headset") {
        client.start(1, "", parts.at(1), "Headset Vendor", "headset-bridge", "Headset bridge");
        g_output.Print(Reply("start-headset", "true"));
    } else {
        g_output.Print(Reply(name, Request(client, parts)));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: rpcclient PORT STEP..." << std::endl;
        return 1;
    }
    try {
        g_port = static_cast<std::uint16_t>(std::stoi(argv[1]));
        varno::VarnoClient client(0, g_port, 0, "");
        for (int i = 2; i < argc; ++i) {
            try {
                Run(client, argv[i]);
            } catch (const std::exception& e) {
                g_output.Print("{\"reply\":" + orlisk::JsonQuote(Split(argv[i])[0]) +
                               ",\"error\":" + orlisk::JsonQuote(e.what()) + "}");
            }
        }
        client.disconnect();
        g_ipcEvents.reset();
    } catch (const std::exception& e) {
        g_output.Print("{\"connect\":" + orlisk::JsonQuote(e.what()) + "}");
        return 1;
    }
    return 0;
}
