#include "sipstack/dum/serverpagermessage.h"

namespace sip {

ServerPagerMessage::ServerPagerMessage(DialogUsageManager& dum, DialogSet& dialogSet,
                                       const SipMessage& request)
    : ServerRequestUsage(dum, dialogSet, request) {}

ServerPagerMessage::~ServerPagerMessage() = default;

ServerPagerMessageHandle ServerPagerMessage::getHandle() {
    return ServerPagerMessageHandle(mHandleManager, getHandledId());
}

}  // namespace sip
