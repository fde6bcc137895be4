#include "engine/core/deviceactivationmanager.h"

#include <sstream>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include "orliskutils/textconversion.h"

namespace mdl {

void DeviceActivationManager::ParseActivationResponse(DeviceActivationInfo& info,
                                                      const std::string& json) {
    boost::property_tree::ptree tree;
    std::istringstream in(json);
    boost::property_tree::read_json(in, tree);
    auto text = [&tree](const char* key) {
        return orlisk::Utf8ToWideString(tree.get<std::string>(key));
    };
    DeviceActivationInfo parsed;
    parsed.userId = text("userId");
    parsed.ticket = text("ticket");
    parsed.baseUrl = text("baseUrl");
    parsed.domain = text("domain");
    info = std::move(parsed);
}

}  // namespace mdl
