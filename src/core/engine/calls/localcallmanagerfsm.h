#pragma once

#include <memory>

namespace mdl {

class ILocalCallChannel;
class LocalCallManager;
struct CreateChannelData;

// The call-creation machine of the local call manager: serialises the creation of outgoing
// calls (after holding the user's other calls when asked) and the batches that hold or resume a
// chosen set of calls. While it works on one it is not idle, and the manager admits no new call.
//
//   LcmIdle --create--> LcmCreating --> LcmIdle          (the INVITE goes out in LcmCreating)
//   LcmIdle --create, others to hold--> LcmCreateHolding --held--> LcmCreating
//                                                        --failed--> LcmIdle (new call hung up)
//   LcmIdle --hold--> LcmHolding --> LcmIdle; LcmIdle --resume--> LcmUnholding --> LcmIdle
//
// The statechart lives in the source file. A request made while the machine processes another
// (from an observer of a signal it fires) is queued and processed right after. Owned by the
// manager; GUI thread only.
class LocalCallManagerFsm {
public:
    explicit LocalCallManagerFsm(LocalCallManager& manager);
    ~LocalCallManagerFsm();
    LocalCallManagerFsm(const LocalCallManagerFsm&) = delete;
    LocalCallManagerFsm& operator=(const LocalCallManagerFsm&) = delete;

    // Enters LcmIdle.
    void Initiate();
    // The created channel, listed and announced; empty when the machine created none.
    std::shared_ptr<ILocalCallChannel> CreateChannel(std::shared_ptr<CreateChannelData> data);
    // Holds the manager's hold list (all holdable calls when empty); idle machine only.
    void HoldChannels();
    void UnholdChannels();
    // The outcome of the running batch.
    void HoldingResult(bool succeeded);
    void UnholdingResult(bool succeeded);
    bool IsIdle() const;
    // An event is being processed: the machine must not be destroyed now.
    bool IsProcessing() const;

    struct Machine;

private:
    std::unique_ptr<Machine> machine_;
};

}  // namespace mdl
