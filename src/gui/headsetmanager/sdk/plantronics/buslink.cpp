/*
 * Ties a session-bus proxy to the in-process runtime in both directions: bus signals become
 * runtime events, and the commands the runtime records go out as method calls. The constructor
 * registers the signal handlers, starts the bus loop and only then installs the command observer;
 * the destructor goes through these steps in reverse. If the bus cannot be set up, the link stays
 * empty and no observer is installed.
 */
#include "headsetmanager/sdk/plantronics/buslink.h"

#include <cstdint>
#include <string>
#include <vector>

#include "headsetmanager/headsetlog.h"
#include "headsetmanager/sdk/plantronics/simbus.h"
#include "headsetmanager/sdk/plantronics/spokesruntime.h"
#include "orliskutils/logstatement.h"
#include "platform/busloopthread.h"

namespace spokessim {

BusLink::BusLink() {
    try {
        connection_ = sdbus::createSessionBusConnection();
        // Served by a loop of our own: the library's own loop thread lets a lost bus end the
        // program.
        proxy_ = sdbus::createProxy(*connection_, bus::kName, bus::kPath);
        proxy_->uponSignal("StateRaised")
            .onInterface(bus::kInterface)
            .call([](std::int32_t callId, std::int32_t state) {
                SpokesRuntime::Instance().RaiseState(callId, state);
            });
        proxy_->uponSignal("CallRequested").onInterface(bus::kInterface).call([] {
            SpokesRuntime::Instance().RaiseCallRequest();
        });
        proxy_->finishRegistration();
        loop_ = std::make_unique<orlisk::BusLoopThread>(*connection_, "SpokesBus",
                                                        &mdl::LogHeadsetBusLost);
    } catch (const sdbus::Error& e) {
        ORLISK_LOG(mdl::HeadsetLog(), orlisk::sev::info)
            << "No headset simulator link: " << e.getMessage();
        // The proxy was made on the connection, so it goes first. A null proxy is also what
        // IsConnected reports as no link.
        proxy_.reset();
        connection_.reset();
        return;
    }
    SpokesRuntime::Instance().SetCommandObserver([this](const SpokesRuntime::Command& command) {
        try {
            // This runs on the thread that sent the command, so waiting for a reply would hold up
            // the program's headset call.
            proxy_->callMethod("Command")
                .onInterface(bus::kInterface)
                .withArguments(command.name, command.call, command.contact, command.arguments)
                .dontExpectReply();
        } catch (const sdbus::Error& e) {
            ORLISK_LOG(mdl::HeadsetLog(), orlisk::sev::warning)
                << "Headset command not delivered: " << e.getMessage();
        }
    });
}

BusLink::~BusLink() {
    SpokesRuntime::Instance().SetCommandObserver({});
    loop_.reset();
    proxy_.reset();
}

}  // namespace spokessim
