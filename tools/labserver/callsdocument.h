#pragma once

#include <string>

#include <boost/property_tree/ptree_fwd.hpp>

namespace labserver {

// The dialog-info document (RFC 4235, full state) of `entity` at `version` for the calls tests
// describe in JSON for PUT /_admin/calls/{user} (docs/labserver.md lists the keys): each call's
// dialog with its state, direction and both sides' identities and target parameters, and its
// history after it, so the server's facts (queued and parked calls, who parked or diverted them,
// camp-on, "fnr") reach the user's "myCalls" watchers. Throws boost's ptree errors for a missing
// call id, history kind or a value of the wrong type, std::invalid_argument for an unknown kind.
std::string CallsDocument(const std::string& entity, unsigned version,
                          const boost::property_tree::ptree& calls);

}  // namespace labserver
