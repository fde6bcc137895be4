#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <boost/property_tree/ptree.hpp>
#include <boost/signals2/connection.hpp>

#include "platform/audio/devicelist.h"

namespace mdl {
class ISoundSettings;
}
namespace mdl::notifchannel {
class INotificationChannelManager;
}

namespace sdk::rest {

// The client's audio state for local pages: the devices and info documents, and a push event
// for every change the sound settings report. Device ids are the platform's device indices, as
// the sound settings use them. The sound settings must outlive it. GUI thread.
class SystemServices {
public:
    using DeviceSource = std::function<wave::DeviceList()>;

    // The device sources default to the platform's enumeration.
    SystemServices(mdl::ISoundSettings& sound,
                   mdl::notifchannel::INotificationChannelManager& channels,
                   DeviceSource inputs = {}, DeviceSource outputs = {});
    SystemServices(const SystemServices&) = delete;
    SystemServices& operator=(const SystemServices&) = delete;

    void Start();
    void FillDevices(boost::property_tree::wptree& tree) const;
    void FillInfo(boost::property_tree::wptree& tree) const;

private:
    void Publish(const char* eventType, const wchar_t* key, const std::wstring& value);

    mdl::ISoundSettings& sound_;
    mdl::notifchannel::INotificationChannelManager& channels_;
    DeviceSource inputs_;
    DeviceSource outputs_;
    std::vector<std::shared_ptr<boost::signals2::scoped_connection>> connections_;
};

}  // namespace sdk::rest
