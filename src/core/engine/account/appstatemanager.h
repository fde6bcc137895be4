#pragma once

#include <memory>

#include "engine/account/iappstatemanager.h"

namespace mdl {

// The account's user-interface state (see IAppStateManager). Created and owned by the user account,
// living as long as it; GUI thread only.
class AppStateManager final : public IAppStateManager {
public:
    AppStateManager();
    ~AppStateManager() override;
    AppStateManager(const AppStateManager&) = delete;
    AppStateManager& operator=(const AppStateManager&) = delete;

    bool SetTransferCall(ICallControl* call) override;
    void FireTransferTargetChosen() override;
    void ClearTransferCall() override;
    ICallControl* GetTransferCall() const override { return transferCall_; }

    Connection ConnectTransferCallSet(Slot slot) override;
    Connection ConnectTransferTargetChosen(Slot slot) override;
    Connection ConnectTransferCallCleared(Slot slot) override;
    void NotifyCallPlaced() override;
    Connection ConnectCallPlaced(Slot slot) override;

private:
    struct Signals;

    // Replaced by the next SetTransferCall; kept after the call is forgotten, harmlessly, since
    // a call ends once.
    Connection terminated_;
    std::shared_ptr<Signals> signals_;
    ICallControl* transferCall_ = nullptr;
};

}  // namespace mdl
