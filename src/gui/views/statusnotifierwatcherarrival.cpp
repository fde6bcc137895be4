/*
 * Listens on its own connection for changes of one bus name's owner and calls the given function
 * when the name gains an owner, not when it is given up.
 */
#include "views/statusnotifierwatcherarrival.h"

#include <string>

#include "desktop/busloopsource.h"
#include "views/statusnotifiericon.h"

namespace gui {

StatusNotifierWatcherArrival::StatusNotifierWatcherArrival(std::function<void()> arrived)
    : connection_(sdbus::createSessionBusConnection()) {
    match_ = connection_->addMatch(
        std::string("type='signal',sender='org.freedesktop.DBus',member='NameOwnerChanged',"
                    "arg0='") +
            StatusNotifierIcon::kWatcherName + "'",
        [arrived = std::move(arrived)](sdbus::Message& message) {
            std::string name, oldOwner, newOwner;
            message >> name >> oldOwner >> newOwner;
            if (!newOwner.empty()) arrived();
        });
    loop_ = std::make_unique<BusLoopSource>(*connection_);
}

StatusNotifierWatcherArrival::~StatusNotifierWatcherArrival() {
    // The match goes before the loop source, while the connection both were made from still
    // stands.
    match_.reset();
    loop_.reset();
}

}  // namespace gui
