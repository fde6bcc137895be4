#include "engine/core/keepalivemanager.h"

#include <utility>

#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "sipstack/dum/masterprofile.h"

namespace mdl {
namespace {

orlisk::LogChannel g_keepAliveManagerChannel(L"resiprocate");

}  // namespace

KeepAliveManager::KeepAliveManager(orlisk::IEventLoop& loop, Sender send,
                                   std::shared_ptr<sip::MasterProfile> masterProfile)
    : sip::KeepAliveManager(loop, std::move(send)), masterProfile_(std::move(masterProfile)) {}

int KeepAliveManager::GetStreamKeepAliveInterval() const {
    return static_cast<int>(masterProfile_->getKeepAliveTimeForStream());
}

void KeepAliveManager::SetStreamKeepAliveInterval(int seconds) {
    masterProfile_->setKeepAliveTimeForStream(seconds > 0 ? static_cast<unsigned>(seconds) : 0);
}

void KeepAliveManager::ForceRefresh() {
    for (const Association& association : associations()) {
        ORLISK_LOG(g_keepAliveManagerChannel, orlisk::sev::debug)
            << L"Forcing refresh of keepalive for id=" << association.flow << L", interval="
            << association.intervalSeconds << L"s, supportsOutbound="
            << (association.supportsOutbound ? L"true" : L"false") << L", refCount="
            << association.refCount;
        sendNow(association);
    }
}

}  // namespace mdl
