#include "engine/calls/callcontroller.h"

#include <algorithm>
#include <utility>

#include "engine/core/ilocalcallchannel.h"
#include "engine/core/ilocalcallmanager.h"
#include "orliskutils/logstatement.h"
#include "platform/asyncexec.h"

namespace mdl {

namespace {
orlisk::LogChannel g_callControllerChannel(L"localcallmanager");
}  // namespace

CallController::CallController(ILocalCallManager& manager, Calls calls)
    : manager_(manager), calls_(std::move(calls)) {}

// The timer goes first, so no report runs into a half-destroyed controller; the items'
// connections go with the lists.
CallController::~CallController() { timer_.reset(); }

boost::signals2::connection CallController::ConnectCompleted(
    const std::function<void(bool)>& slot) {
    return completed_.connect(slot);
}

bool CallController::HoldAll() { return Run(true); }

bool CallController::UnholdAll() { return Run(false); }

bool CallController::Run(bool hold) {
    pending_.clear();
    timer_.reset();
    reported_ = failedDuringRun_ = false;
    for (const auto& call : calls_) {
        if (hold && (call->IsHeldLocally() || call->IsIncomingUnanswered())) continue;
        auto item = std::make_shared<Item>();
        item->call = call;
        const ICallControl::Slot succeeded = [this](ICallControl& c) { OnSucceeded(c); };
        const ICallControl::Slot failed = [this](ICallControl&) { OnFailed(); };
        item->connections = {
            hold ? call->ConnectHoldSucceeded(succeeded) : call->ConnectUnholdSucceeded(succeeded),
            hold ? call->ConnectHoldFailed(failed) : call->ConnectUnholdFailed(failed),
            manager_.ConnectCallTerminated(
                [this](const std::shared_ptr<ILocalCallChannel>& c) { OnCallTerminated(c); })};
        pending_.push_back(item);
        watched_.push_back(item);
    }
    running_ = true;
    const auto asked = pending_;
    for (const auto& item : asked) {
        const auto result = hold ? item->call->Hold() : item->call->Unhold();
        if (result == ICallControl::NotAllowed) {
            ORLISK_LOG(g_callControllerChannel, orlisk::sev::info)
                << L"CallController: a call refused to " << (hold ? L"hold" : L"resume");
            pending_.clear();
            running_ = false;
            return false;
        }
        if (result == ICallControl::Done) Remove(item->call.get());
    }
    running_ = false;
    if (failedDuringRun_) {
        pending_.clear();
        return false;
    }
    // Reported on the next turn of the loop when nothing is awaited, else bounded in time.
    if (pending_.empty())
        Arm(true, 0);
    else
        Arm(false, kTimeoutMs);
    return true;
}

void CallController::Remove(const ICallControl* call) {
    pending_.erase(std::remove_if(pending_.begin(), pending_.end(),
                                  [call](const auto& item) { return item->call.get() == call; }),
                   pending_.end());
}

void CallController::OnSucceeded(ICallControl& call) {
    const bool wasPending = !pending_.empty();
    Remove(&call);
    if (!running_ && wasPending && pending_.empty()) Complete(true);
}

void CallController::OnFailed() {
    if (running_) {
        failedDuringRun_ = true;
        return;
    }
    if (pending_.empty()) return;
    pending_.clear();
    Complete(false);
}

void CallController::OnCallTerminated(const std::shared_ptr<ILocalCallChannel>& channel) {
    const bool wasPending = !pending_.empty();
    Remove(static_cast<ICallControl*>(channel.get()));
    if (!running_ && wasPending && pending_.empty()) Complete(true);
}

void CallController::Arm(bool result, int delayMs) {
    timer_ = std::make_unique<AsyncExec>(
        [this, result] {
            if (!result)
                ORLISK_LOG(g_callControllerChannel, orlisk::sev::warning)
                    << L"CallController: " << pending_.size()
                    << L" call(s) did not report in time; the batch failed";
            pending_.clear();
            Complete(result);
        },
        delayMs, true);
}

// Fires once per run; the slot may destroy this controller, so nothing is touched afterwards.
void CallController::Complete(bool result) {
    if (reported_) return;
    reported_ = true;
    timer_.reset();
    completed_(result);
}

}  // namespace mdl
