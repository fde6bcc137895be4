#pragma once

#include <memory>

#include "engine/proxy/proxystate.h"

namespace mdl {

class ChannelConnectionHandler;

// The conversation runs in the recording server's conference, on the recording call, which is
// now the call's current channel. Stopping recording picks the far end back out.
class InRecordChannel final : public ProxyState {
public:
    InRecordChannel(LocalCallChannelProxyFsm& machine, std::shared_ptr<ILocalCallChannel> base,
                    std::shared_ptr<ILocalCallChannel> recording);
    ~InRecordChannel() override;

    void Entry() override;
    void Exit() override;
    void React(EvCallChannelAction& action) override;

    // The call is in a conference: it cannot be held, moved or keyed alone.
    bool CanHold() override { return false; }
    bool IsTransferring() override { return false; }
    bool CanTransfer() override { return false; }
    bool CanCompleteTransfer() override { return false; }
    bool GetParkState() override { return false; }
    bool CanRequeue() override { return false; }

private:
    ILocalCallChannel& Queried() override { return *recording_; }

    // Kept so that the far end's old leg ends on its own terms.
    std::shared_ptr<ILocalCallChannel> base_;
    std::shared_ptr<ILocalCallChannel> recording_;
    std::unique_ptr<ChannelConnectionHandler> connection_;
};

}  // namespace mdl
