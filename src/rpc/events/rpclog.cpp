/*
 * Creates the channel on first use, so callers during static initialisation find it ready.
 */
#include "rpc/events/rpclog.h"

#include "orliskutils/logchannel.h"

namespace api {

const orlisk::LogChannel& RpcLog() {
    static const orlisk::LogChannel channel(L"rpc");
    return channel;
}

}  // namespace api
