/*
 * Announces a port and instance on the session bus at construction and destruction, and answers
 * each client startup signal with a hello.
 */
#include "platform/linux/discoverysignals.h"

#include <string>

namespace orlisk {

namespace {

constexpr const char* kObjectPath = "/org/dialcraft/ServiceDiscovery";
constexpr const char* kInterface = "org.dialcraft.ServiceDiscovery";

}  // namespace

DiscoverySignals::DiscoverySignals(std::uint16_t port, std::int32_t instance, Handlers handlers)
    : port_(port),
      instance_(instance),
      handlers_(std::move(handlers)),
      bus_(sdbus::createSessionBusConnection()),
      object_(sdbus::createObject(*bus_, kObjectPath)) {
    for (const char* name :
         {"VARNO_DIALCRAFT_STARTUP", "VARNO_DIALCRAFT_SHUTDOWN", "VARNO_DIALCRAFT_HELLO"}) {
        object_->registerSignal(name)
            .onInterface(kInterface)
            .withParameters<std::uint16_t, std::int32_t>();
    }
    object_->finishRegistration();
    clientStartupMatch_ = bus_->addMatch(
        std::string("type='signal',interface='") + kInterface + "',member='VARNO_CLIENT_STARTUP'",
        [this](sdbus::Message&) {
            handlers_.clientStarted();
            Broadcast("VARNO_DIALCRAFT_HELLO");
        });
    // Sent before the loop thread starts, so it precedes any hello while this thread still has the
    // connection to itself.
    Broadcast("VARNO_DIALCRAFT_STARTUP");
    busLoop_ = std::make_unique<BusLoopThread>(*bus_, "DiscoveryBus", handlers_.warn);
}

DiscoverySignals::~DiscoverySignals() {
    // The loop thread goes first, as it owns the connection while running; the match and object
    // then go before the connection they use.
    busLoop_.reset();
    Broadcast("VARNO_DIALCRAFT_SHUTDOWN");
    clientStartupMatch_.reset();
    object_.reset();
    bus_.reset();
}

void DiscoverySignals::Broadcast(const char* signal) {
    // An sdbus::Error from a send becomes a warning, so it neither fails the constructor nor
    // leaves the destructor.
    try {
        object_->emitSignal(signal).onInterface(kInterface).withArguments(port_, instance_);
    } catch (const sdbus::Error& e) {
        handlers_.warn(std::string("cannot send ") + signal + ": " + e.getMessage());
    }
}

}  // namespace orlisk
