#pragma once

#include <memory>

#include "engine/core/ikeepalivemanager.h"
#include "sipstack/dum/keepalivemanager.h"

namespace sip {
class MasterProfile;
}

namespace mdl {

// The SIP stack's keep-alive manager with the engine's interface on top: the stream interval is
// the master profile's, and ForceRefresh pings every tracked flow at once. Made by the user
// agent and owned by its dialog usage manager; used on the GUI thread.
class KeepAliveManager final : public IKeepAliveManager, public sip::KeepAliveManager {
public:
    KeepAliveManager(orlisk::IEventLoop& loop, Sender send,
                     std::shared_ptr<sip::MasterProfile> masterProfile);

    int GetStreamKeepAliveInterval() const override;
    void SetStreamKeepAliveInterval(int seconds) override;
    void ForceRefresh() override;

private:
    std::shared_ptr<sip::MasterProfile> masterProfile_;
};

}  // namespace mdl
