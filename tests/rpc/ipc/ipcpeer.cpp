// The other process of the shared-memory transport tests and benchmark. It reports on
// descriptor 3, one line per step, and then waits for SIGTERM, on which it leaves as a program
// that closes its transports does:
//   ipcpeer server CHANNEL ID SCRIPT   accepts one client on IpcServerTransport, runs SCRIPT on it
//   ipcpeer client CHANNEL ID SCRIPT   opens an IpcTransport to the channel, runs SCRIPT on it
//   ipcpeer signal CHANNEL ID          asks the channel for a connection and never acknowledges
//   ipcpeer hostile CHANNEL ID KIND    serves one client by hand and then writes nonsense into
//                                      the buffer it reads: KIND length, position or state
//   ipcpeer lock NAME                  takes the lock word at the start of the object NAME
//   ipcpeer open NAME                  opens the named semaphore NAME
//   ipcpeer plant NAME...              creates named semaphores NAME... (as whoever runs it)
//   ipcpeer serve CHANNEL ID           serves RpcEngine (multiplexed, framed) on the channel
//   ipcpeer serve-unix PATH            the same on a Unix-domain socket, for comparison
//   ipcpeer engine SERVICE             registers SERVICE on port 0 and serves RpcEngine and
//                                      CallService on its channel; getCalls sends call-state
//                                      events over the event channel the client opened
// SCRIPT is a list of steps separated by ";": "read N" (reports "read COUNT TEXT"), "write TEXT",
// "writen N" (N bytes), "flush", "peek" (reports "peek true|false"), "gate PATH" (waits until
// the file exists). A transport error reports "error TYPE" and ends the script.

#include <pthread.h>
#include <signal.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/protocol/TMultiplexedProtocol.h>
#include <thrift/server/TSimpleServer.h>
#include <thrift/transport/TServerSocket.h>
#include <thrift/transport/TTransportException.h>
#include <unistd.h>

#include <boost/interprocess/sync/named_semaphore.hpp>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "calllog.h"
#include "rpc/idl/framedtransportfactory.h"
#include "rpc/idl/multiplexedprocessor.h"
#include "rpc/idl/wireconfiguration.h"
#include "rpc/ipc/ipcconnection.h"
#include "rpc/ipc/ipcnames.h"
#include "rpc/ipc/ipcobjects.h"
#include "rpc/ipc/ipcservertransport.h"
#include "rpc/ipc/ipctransport.h"
#include "rpc/ipc/sharedword.h"
#include "rpc/registry/serviceregistry.h"
#include "stubhandlers.h"

namespace {

using apache::thrift::transport::TTransport;
using apache::thrift::transport::TTransportException;
using varno::priv::IpcObjects;

void Report(const std::string& line) {
    const std::string text = line + "\n";
    if (write(3, text.data(), text.size()) < 0) std::perror("ipcpeer");
}

sigset_t Termination() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    return set;
}

void WaitForTermination() {
    const sigset_t set = Termination();
    int signal = 0;
    sigwait(&set, &signal);
}

std::string TypeName(const TTransportException& error) {
    switch (error.getType()) {
        case TTransportException::NOT_OPEN: return "NOT_OPEN";
        case TTransportException::TIMED_OUT: return "TIMED_OUT";
        case TTransportException::END_OF_FILE: return "END_OF_FILE";
        case TTransportException::INTERRUPTED: return "INTERRUPTED";
        default: return "OTHER";
    }
}

std::vector<std::string> Steps(const std::string& script) {
    std::vector<std::string> steps;
    std::stringstream stream(script);
    for (std::string step; std::getline(stream, step, ';');) {
        if (!step.empty()) steps.push_back(step);
    }
    return steps;
}

void RunStep(TTransport& transport, const std::string& step) {
    const auto space = step.find(' ');
    const std::string verb = step.substr(0, space);
    const std::string argument = space == std::string::npos ? "" : step.substr(space + 1);
    if (verb == "read") {
        std::vector<std::uint8_t> bytes(std::stoul(argument));
        const auto count = transport.read(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        const std::string text(bytes.begin(), bytes.begin() + std::min<std::uint32_t>(count, 32));
        Report("read " + std::to_string(count) + " " + text);
    } else if (verb == "write") {
        transport.write(reinterpret_cast<const std::uint8_t*>(argument.data()),
                        static_cast<std::uint32_t>(argument.size()));
    } else if (verb == "writen") {
        const std::vector<std::uint8_t> bytes(std::stoul(argument), 'x');
        transport.write(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    } else if (verb == "flush") {
        transport.flush();
    } else if (verb == "peek") {
        Report(std::string("peek ") + (transport.peek() ? "true" : "false"));
    } else if (verb == "gate") {
        while (!std::filesystem::exists(argument)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
}

void RunScript(TTransport& transport, const std::string& script) {
    try {
        for (const auto& step : Steps(script)) RunStep(transport, step);
        Report("done");
    } catch (const TTransportException& error) {
        Report("error " + TypeName(error));
    }
}

void Server(const std::string& channel, std::uint32_t id, const std::string& script) {
    varno::priv::IpcServerTransport server(channel, id);
    server.listen();
    Report("listening");
    auto transport = server.accept();
    Report("accepted");
    RunScript(*transport, script);
    WaitForTermination();
}

void Client(const std::string& channel, std::uint32_t id, const std::string& script) {
    std::uint32_t number = 0;
    varno::priv::IpcTransport transport(channel, id, &number);
    try {
        transport.open();
    } catch (const TTransportException& error) {
        Report("error " + TypeName(error) + " " + error.what());
        WaitForTermination();
        return;
    }
    Report("open " + std::to_string(number));
    RunScript(transport, script);
    WaitForTermination();
}

// A client's half of the handshake, without the acknowledgement.
void Signal(const std::string& channel, std::uint32_t id) {
    const varno::priv::IpcNames names(channel, id);
    auto accept = IpcObjects::OpenSemaphore(names.Accept());
    IpcObjects::OpenSemaphore(names.Listen())->post();
    accept->wait();
    Report("signalled");
    WaitForTermination();
}

// The server's side of a connection done by hand, so that it can then break the rules: the
// buffer the server writes comes first, its state at 16, length at 20, read position at 24.
void Hostile(const std::string& channel, std::uint32_t id, const std::string& kind) {
    const varno::priv::IpcNames names(channel, id);
    auto accept = IpcObjects::CreateSemaphore(names.Accept());
    auto listen = IpcObjects::CreateSemaphore(names.Listen());
    Report("listening");
    listen->wait();
    constexpr std::uint32_t kConnection = 7;
    auto buffers =
        IpcObjects::CreateMemory(names.Buffers(kConnection), varno::priv::IpcConnection::kSize);
    varno::priv::IpcConnection::Initialise(buffers);
    {
        auto handshake =
            IpcObjects::CreateMemory(names.Handshake(), varno::priv::IpcNames::kHandshakeSize);
        auto* words = static_cast<varno::priv::SharedWord::Word*>(handshake.get_address());
        words[0].store(kConnection);
        accept->post();
        varno::priv::SharedWord::Wait(words[1], std::chrono::seconds(10));
        IpcObjects::RemoveMemory(names.Handshake());
    }
    IpcObjects::RemoveSemaphore(names.Accept());
    IpcObjects::RemoveSemaphore(names.Listen());
    auto* bytes = static_cast<std::uint8_t*>(buffers.get_address());
    auto word = [&](std::size_t offset) -> std::uint32_t& {
        return *reinterpret_cast<std::uint32_t*>(bytes + offset);
    };
    if (kind == "length") word(20) = 70000;
    if (kind == "position") word(20) = 10, word(24) = 11;
    if (kind == "state") bytes[16] = 9;
    varno::priv::SharedWord::Post(*reinterpret_cast<varno::priv::SharedWord::Word*>(bytes + 4));
    Report("corrupted");
    WaitForTermination();
}

void Lock(const std::string& name) {
    auto region = IpcObjects::OpenMemory(name, sizeof(std::uint32_t));
    varno::priv::SharedWord::Lock(
        *static_cast<varno::priv::SharedWord::Word*>(region.get_address()));
    Report("locked");
    WaitForTermination();
}

void Open(const std::string& name) {
    IpcObjects::OpenSemaphore(name);
    Report("opened");
    WaitForTermination();
}

void Plant(const std::vector<std::string>& names) {
    std::vector<std::unique_ptr<boost::interprocess::named_semaphore>> planted;
    for (const auto& name : names) planted.push_back(IpcObjects::CreateSemaphore(name));
    Report("planted");
    WaitForTermination();
    for (const auto& name : names) IpcObjects::RemoveSemaphore(name);
}

// Sends the call-state events over the event channel the client asked for.
class EventingEngine : public rpctest::StubRpcEngine {
public:
    explicit EventingEngine(rpctest::CallLog& log) : StubRpcEngine(log) {}
    void start(const int32_t version, const std::string& apiKey, const std::string& vendorId,
               const std::string& vendorName, const int32_t clientType, const std::string& clientId,
               const std::string& clientName) override {
        StubRpcEngine::start(version, apiKey, vendorId, vendorName, clientType, clientId,
                             clientName);
        Report("start " + vendorId);
    }
    void openIpcEventChannel(const std::string& name, const int32_t serviceId) override {
        Report("openIpcEventChannel " + name + " " + std::to_string(serviceId));
        auto transport = rpc::MakeFramedTransport(std::make_shared<varno::priv::IpcTransport>(
            name, static_cast<std::uint32_t>(serviceId), nullptr));
        transport->open();
        auto protocol = std::make_shared<apache::thrift::protocol::TBinaryProtocol>(transport);
        events_ = std::make_unique<varno::remoting::CallStateEventsClient>(
            std::make_shared<apache::thrift::protocol::TMultiplexedProtocol>(protocol,
                                                                             "CallStateEvents"));
    }
    void SendEvents() {
        if (!events_) return;
        for (int state = 1; state <= 5; ++state) {
            events_->onCallStateChanged("c1", static_cast<varno::remoting::CallState>(state));
        }
        events_->onBusy("c1");
        events_->onSystemMicMuteChanged(true);
    }

private:
    std::unique_ptr<varno::remoting::CallStateEventsClient> events_;
};

class EventingCalls : public rpctest::StubCallService {
public:
    EventingCalls(rpctest::CallLog& log, EventingEngine& engine)
        : StubCallService(log), engine_(engine) {}
    void getCalls(std::vector<std::string>& calls) override {
        StubCallService::getCalls(calls);
        engine_.SendEvents();
    }

private:
    EventingEngine& engine_;
};

// Serves until SIGTERM; reports "listening" once `listen` has made the server reachable.
void Serve(std::shared_ptr<apache::thrift::transport::TServerTransport> transport,
           std::shared_ptr<rpc::MultiplexedProcessor> processor,
           const std::function<void()>& listen) {
    apache::thrift::server::TSimpleServer server(
        processor, transport, std::make_shared<rpc::FramedTransportFactory>(),
        std::make_shared<apache::thrift::protocol::TBinaryProtocolFactory>());
    std::thread serving([&] { server.serve(); });
    listen();
    Report("listening");
    WaitForTermination();
    server.stop();
    serving.join();
}

void ServeEngine(std::shared_ptr<apache::thrift::transport::TServerTransport> transport,
                 const std::function<void()>& listen) {
    rpctest::CallLog log;
    auto processor = std::make_shared<rpc::MultiplexedProcessor>();
    processor->registerProcessor("RpcEngine",
                                 std::make_shared<varno::remoting::priv::RpcEngineProcessor>(
                                     std::make_shared<rpctest::StubRpcEngine>(log)));
    Serve(std::move(transport), processor, listen);
}

void Engine(const std::string& service) {
    rpctest::CallLog log;
    tcp_pnp::ServiceRegistry registry(service, false);
    registry.registerService(0, "ipc engine");
    auto engine = std::make_shared<EventingEngine>(log);
    auto processor = std::make_shared<rpc::MultiplexedProcessor>();
    processor->registerProcessor(
        "RpcEngine", std::make_shared<varno::remoting::priv::RpcEngineProcessor>(engine));
    processor->registerProcessor("CallService",
                                 std::make_shared<varno::remoting::CallServiceProcessor>(
                                     std::make_shared<EventingCalls>(log, *engine)));
    auto transport =
        std::make_shared<varno::priv::IpcServerTransport>(service, registry.getServiceId());
    Report("registered " + std::to_string(registry.getServiceId()));
    Serve(transport, processor, [&] {
        transport->listen();
        registry.setRunning();
    });
}

}  // namespace

int main(int argc, char** argv) {
    // Every thread inherits the mask, so the termination request reaches sigwait alone.
    const sigset_t termination = Termination();
    pthread_sigmask(SIG_BLOCK, &termination, nullptr);
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() < 2) return 2;
    const std::string& mode = args[0];
    try {
        const auto id = [&] { return static_cast<std::uint32_t>(std::stoul(args.at(2))); };
        if (mode == "server") Server(args[1], id(), args.at(3));
        if (mode == "client") Client(args[1], id(), args.at(3));
        if (mode == "signal") Signal(args[1], id());
        if (mode == "hostile") Hostile(args[1], id(), args.at(3));
        if (mode == "lock") Lock(args[1]);
        if (mode == "open") Open(args[1]);
        if (mode == "plant") Plant({args.begin() + 1, args.end()});
        if (mode == "serve") {
            auto transport = std::make_shared<varno::priv::IpcServerTransport>(args[1], id());
            ServeEngine(transport, [&] { transport->listen(); });
        }
        if (mode == "serve-unix") {
            ServeEngine(std::make_shared<apache::thrift::transport::TServerSocket>(args[1]), [&] {
                while (!std::filesystem::exists(args[1])) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
            });
        }
        if (mode == "engine") Engine(args[1]);
    } catch (const std::exception& error) {
        Report(std::string("failed ") + error.what());
        WaitForTermination();
    }
    return 0;
}
