#pragma once

#include <string>

#include <boost/property_tree/ptree_fwd.hpp>

#include "presencepublisher.h"

namespace labserver {

// A user's presence as tests describe it in JSON for POST /_admin/presence/{user}: the fields
// a contact row reads (docs/labserver.md lists the keys). Throws boost's ptree errors for a
// value of the wrong type.
PresencePublisher::Person ColleaguePresence(const boost::property_tree::ptree& tree);

}  // namespace labserver
