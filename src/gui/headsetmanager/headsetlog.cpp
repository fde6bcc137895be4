#include "headsetmanager/headsetlog.h"

#include "orliskutils/logchannel.h"

namespace mdl {

const orlisk::LogChannel& HeadsetLog() {
    static const orlisk::LogChannel channel(L"headset");
    return channel;
}

}  // namespace mdl
