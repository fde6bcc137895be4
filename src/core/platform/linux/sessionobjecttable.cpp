/*
 * Connects to the session bus, builds the table on that connection and creates the loop thread
 * last, in the order the members are declared.
 */
#include "platform/linux/sessionobjecttable.h"

namespace orlisk {

SessionObjectTable::SessionObjectTable(std::function<void(const std::string& reason)> lost)
    : connection_(sdbus::createSessionBusConnection()),
      table_(connection_),
      loop_(*connection_, "SessionBus", std::move(lost)) {}

}  // namespace orlisk
