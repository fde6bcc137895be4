#include "engine/account/appstatemanager.h"

#include <boost/signals2/signal.hpp>

#include "engine/core/icallcontrol.h"
#include "orliskutils/logstatement.h"

namespace mdl {

namespace {
orlisk::LogChannel g_appStateManagerChannel(L"useraccount");

using Signal = boost::signals2::signal<void()>;

IAppStateManager::Connection Connect(Signal& signal, IAppStateManager::Slot slot) {
    return std::make_shared<boost::signals2::scoped_connection>(signal.connect(std::move(slot)));
}
}  // namespace

struct AppStateManager::Signals {
    Signal set;
    Signal targetChosen;
    Signal cleared;
    Signal callPlaced;
};

AppStateManager::AppStateManager() : signals_(std::make_shared<Signals>()) {}

AppStateManager::~AppStateManager() = default;

bool AppStateManager::SetTransferCall(ICallControl* call) {
    if (!call) throw std::invalid_argument("AppStateManager::SetTransferCall: no call");
    if (transferCall_) {
        ORLISK_LOG(g_appStateManagerChannel, orlisk::sev::debug)
            << "AppStateManager::SetTransferCall: refused, another call is being transferred";
        return false;
    }
    terminated_ = call->ConnectTerminated(
        [this](ICallControl&, sip::TerminatedReason, int) { ClearTransferCall(); });
    transferCall_ = call;
    // Listeners may release this manager's owner: the signals live through the emission.
    auto signals = signals_;
    signals->set();
    return true;
}

void AppStateManager::FireTransferTargetChosen() {
    auto signals = signals_;
    signals->targetChosen();
}

void AppStateManager::ClearTransferCall() {
    transferCall_ = nullptr;
    auto signals = signals_;
    signals->cleared();
}

void AppStateManager::NotifyCallPlaced() {
    auto signals = signals_;
    signals->callPlaced();
}

IAppStateManager::Connection AppStateManager::ConnectCallPlaced(Slot slot) {
    return Connect(signals_->callPlaced, std::move(slot));
}

IAppStateManager::Connection AppStateManager::ConnectTransferCallSet(Slot slot) {
    return Connect(signals_->set, std::move(slot));
}

IAppStateManager::Connection AppStateManager::ConnectTransferTargetChosen(Slot slot) {
    return Connect(signals_->targetChosen, std::move(slot));
}

IAppStateManager::Connection AppStateManager::ConnectTransferCallCleared(Slot slot) {
    return Connect(signals_->cleared, std::move(slot));
}

}  // namespace mdl
