#include "headsetmanager/headsetlog.h"

#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"

namespace mdl {

const orlisk::LogChannel& HeadsetLog() {
    static const orlisk::LogChannel channel(L"headset");
    return channel;
}

void LogHeadsetBusLost(const std::string& reason) {
    ORLISK_LOG(HeadsetLog(), orlisk::sev::warning) << "Headset link: " << reason;
}

}  // namespace mdl
