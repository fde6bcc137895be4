#pragma once

#include <string>

#include <boost/property_tree/ptree.hpp>

namespace mdl::notifchannel {
class INotificationChannelManager;
}

namespace sdk::rest {

// Writes the event in the pretty form and publishes it. A tree that cannot be written (a dialog
// parameter named both as a value and as the parent of another) is logged and dropped, so a
// server's odd names never escape into the signal that raised the event. GUI thread.
void PublishTree(mdl::notifchannel::INotificationChannelManager& channels,
                 const std::string& eventType, const boost::property_tree::wptree& tree);

}  // namespace sdk::rest
