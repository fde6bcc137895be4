/*
 * Mirrors the headsets of a simulator process on the session bus into the in-process device link,
 * and sends the program's commands back. The constructor registers the signal handlers, starts the
 * loop that serves them, installs the command observer and then fetches the headsets already
 * there. Later changes arrive as signals, or as a change of the simulator's bus name, which drops
 * or fetches the whole set. The mutex guards the set of ids attached from here, as fetching can
 * run on the constructing thread while signals come in on the loop's.
 */
#include "headsetmanager/sdk/jabra/buslink.h"

#include <chrono>
#include <vector>

#include "headsetmanager/headsetlog.h"
#include "headsetmanager/sdk/jabra/devicelink.h"
#include "headsetmanager/sdk/jabra/simbus.h"
#include "orliskutils/logstatement.h"
#include "platform/busloopthread.h"

namespace jabrasim {

namespace {

constexpr auto kCallTimeout = std::chrono::seconds(5);

using DeviceRow = sdbus::Struct<std::uint16_t, std::string, std::uint16_t, bool, bool, bool>;

}  // namespace

BusLink::BusLink() {
    try {
        connection_ = sdbus::createSessionBusConnection();
        ownerMatch_ = connection_->addMatch(
            std::string("type='signal',sender='org.freedesktop.DBus',member='NameOwnerChanged',"
                        "arg0='") +
                bus::kName + "'",
            [this](sdbus::Message& message) {
                std::string name, oldOwner, newOwner;
                message >> name >> oldOwner >> newOwner;
                // An empty new owner means the name has left the bus, so the simulator is gone.
                // Otherwise it has just appeared and its headsets are asked for.
                if (newOwner.empty())
                    DropDevices();
                else
                    FetchDevices();
            });
        // Served by a loop of our own: the library's own loop thread lets a lost bus end the
        // program.
        proxy_ = sdbus::createProxy(*connection_, bus::kName, bus::kPath);
        proxy_->uponSignal("Attached")
            .onInterface(bus::kInterface)
            .call([this](std::uint16_t id, const std::string& name, std::uint16_t version,
                         bool ringer, bool hold, bool mute) {
                std::lock_guard lock(mutex_);
                // Only ids that this link attached are recorded. If headset 7 is already attached
                // by other means, Attach returns false and DropDevices will later leave it alone.
                if (DeviceLink::Instance().Attach(id, name, version, {ringer, hold, mute}))
                    devices_.insert(id);
            });
        proxy_->uponSignal("Detached").onInterface(bus::kInterface).call([this](std::uint16_t id) {
            std::lock_guard lock(mutex_);
            // An id not recorded here is ignored, so the simulator cannot detach a headset it did
            // not bring.
            if (devices_.erase(id) != 0) DeviceLink::Instance().Detach(id);
        });
        proxy_->uponSignal("Pressed")
            .onInterface(bus::kInterface)
            .call([](std::uint16_t id, std::int32_t input, bool value) {
                DeviceLink::Instance().Press(id, static_cast<Jabra_HidInput>(input), value);
            });
        proxy_->finishRegistration();
        // Started after the registrations, because the handlers use proxy_ and must find it set.
        loop_ = std::make_unique<orlisk::BusLoopThread>(*connection_, "JabraBus",
                                                        &mdl::LogHeadsetBusLost);
    } catch (const sdbus::Error& e) {
        ORLISK_LOG(mdl::HeadsetLog(), orlisk::sev::info)
            << "No headset simulator link: " << e.getMessage();
        // The proxy and the match were made on the connection, so they go before it. A null proxy_
        // is also what IsConnected reports as not connected.
        proxy_.reset();
        ownerMatch_.reset();
        connection_.reset();
        return;
    }
    // Runs on the thread that sent the command and waits for no reply, so a slow simulator does
    // not hold up the program. A failed send is logged, and the command stays recorded in the
    // device link.
    DeviceLink::Instance().SetCommandObserver([this](const DeviceLink::Command& command) {
        try {
            proxy_->callMethod("Command")
                .onInterface(bus::kInterface)
                .withArguments(command.device, command.command, command.value)
                .dontExpectReply();
        } catch (const sdbus::Error& e) {
            ORLISK_LOG(mdl::HeadsetLog(), orlisk::sev::warning)
                << "Headset command not delivered: " << e.getMessage();
        }
    });
    // Picks up headsets attached before the signals were being listened to.
    FetchDevices();
}

BusLink::~BusLink() {
    // The observer uses proxy_, so it is removed first. The loop then goes before the match and
    // the proxy whose handlers it serves.
    DeviceLink::Instance().SetCommandObserver({});
    loop_.reset();
    ownerMatch_.reset();
    proxy_.reset();
    DropDevices();
}

void BusLink::FetchDevices() {
    std::vector<DeviceRow> rows;
    try {
        proxy_->callMethod("Devices")
            .onInterface(bus::kInterface)
            .withTimeout(kCallTimeout)
            .storeResultsTo(rows);
    } catch (const sdbus::Error&) {
        // No simulator yet: its arrival brings the headsets.
        return;
    }
    // Taken only after the bus call, which may last up to the timeout. A headset that an Attached
    // signal brought in meanwhile is refused by Attach and stays recorded once.
    std::lock_guard lock(mutex_);
    for (const auto& row : rows) {
        const std::uint16_t id = std::get<0>(row);
        if (DeviceLink::Instance().Attach(id, std::get<1>(row), std::get<2>(row),
                                          {std::get<3>(row), std::get<4>(row), std::get<5>(row)}))
            devices_.insert(id);
    }
}

void BusLink::DropDevices() {
    std::lock_guard lock(mutex_);
    for (const auto id : devices_) DeviceLink::Instance().Detach(id);
    devices_.clear();
}

}  // namespace jabrasim
