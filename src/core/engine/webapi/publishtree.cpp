/*
 * Turns an event's tree into JSON text and passes it to the channel manager only once the whole
 * text exists, so no half-written event goes out.
 */
#include "engine/webapi/publishtree.h"

#include <stdexcept>

#include "engine/webserver/inotificationchannelmanager.h"
#include "engine/webserver/prettyjson.h"
#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"

namespace sdk::rest {

namespace {
orlisk::LogChannel channel(L"webapi");
}

void PublishTree(mdl::notifchannel::INotificationChannelManager& channels,
                 const std::string& eventType, const boost::property_tree::wptree& tree) {
    std::string json;
    try {
        // Only std::invalid_argument is absorbed here; any other exception goes on to the caller.
        json = mdl::webserver::PrettyJson(tree);
    } catch (const std::invalid_argument& e) {
        ORLISK_LOG(channel, orlisk::sev::warning)
            << L"PublishTree dropped " << eventType.c_str() << L": " << e.what();
        return;
    }
    channels.Publish(eventType, json);
}

}  // namespace sdk::rest
