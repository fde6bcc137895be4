#pragma once

#include <vector>

#include <boost/signals2/connection.hpp>

namespace mdl {

class LocalCallChannel;
class Session;

// The connections of one call channel to the signals of the SIP session it has taken: each
// report of the session reaches the channel's handler, which hands the matching event to the
// call state machine. Destroying the holder disconnects everything, so a call that takes a new
// session replaces its holder. Owned by the channel; GUI thread.
class SessionConnections {
public:
    SessionConnections(Session& session, LocalCallChannel& channel);
    SessionConnections(const SessionConnections&) = delete;
    SessionConnections& operator=(const SessionConnections&) = delete;

private:
    std::vector<boost::signals2::scoped_connection> connections_;
};

}  // namespace mdl
