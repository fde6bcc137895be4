#pragma once

#include <functional>
#include <memory>
#include <string>

#include <sdbus-c++/IConnection.h>

#include "platform/busloopthread.h"
#include "platform/com/busobjecttable.h"

namespace orlisk {

// The object table on a session bus connection served by a thread of its own (see
// IBusModule::OpenSessionObjectTable). Throws sdbus::Error when there is no session bus.
class SessionObjectTable {
public:
    explicit SessionObjectTable(std::function<void(const std::string& reason)> lost);
    SessionObjectTable(const SessionObjectTable&) = delete;
    SessionObjectTable& operator=(const SessionObjectTable&) = delete;

    com::BusObjectTable& Table() { return table_; }

private:
    std::shared_ptr<sdbus::IConnection> connection_;
    com::BusObjectTable table_;
    // Last: its thread ends before the table and the connection go.
    BusLoopThread loop_;
};

}  // namespace orlisk
