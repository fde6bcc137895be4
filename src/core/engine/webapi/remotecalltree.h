#pragma once

#include <boost/property_tree/ptree.hpp>

namespace mdl {
class IRemoteCallChannel;
}

namespace sdk::rest {

// The list form serves "/api/remotecalls"; the event form adds the event type, the state name
// and the dialog parameters.
enum class RemoteCallForm { List, Event };

// The JSON tree of one call on another device, every value a string. GUI thread: the call's
// fields change there.
boost::property_tree::wptree RemoteCallTree(const mdl::IRemoteCallChannel& call,
                                            RemoteCallForm form);

}  // namespace sdk::rest
