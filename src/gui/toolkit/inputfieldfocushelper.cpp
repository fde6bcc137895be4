#include "toolkit/inputfieldfocushelper.h"

#include "engine/core/ilocalcallchannel.h"
#include "engine/core/ilocalcallmanager.h"
#include "orliskutils/logstatement.h"
#include "toolkit/guiservices.h"

namespace gui {

namespace {

orlisk::LogChannel g_inputFieldFocusHelperChannel(L"general");

mdl::ILocalCallManager* InstalledManager() {
    IGuiServices* services = GetGuiServices();
    return services != nullptr ? services->GetLocalCallManager() : nullptr;
}

}  // namespace

InputFieldFocusHelper::InputFieldFocusHelper() : InputFieldFocusHelper(InstalledManager()) {}

InputFieldFocusHelper::InputFieldFocusHelper(mdl::ILocalCallManager* manager) {
    if (manager == nullptr) return;
    callCreated_ = manager->ConnectCallCreated(
        [this](const std::shared_ptr<mdl::ILocalCallChannel>& call) { OnCallCreated(call); });
    callTerminated_ = manager->ConnectCallTerminated(
        [this](const std::shared_ptr<mdl::ILocalCallChannel>& call) { OnCallTerminated(call); });
}

InputFieldFocusHelper::~InputFieldFocusHelper() {
    for (auto& [connection, holder] : pending_) connection.disconnect();
}

boost::signals2::connection InputFieldFocusHelper::Connect(const std::function<void()>& slot) {
    return signal_.connect(slot);
}

void InputFieldFocusHelper::OnCallCreated(const std::shared_ptr<mdl::ILocalCallChannel>& call) {
    auto holder = std::make_shared<CallHolder>(call);
    auto connection = holder->ConnectCallConnected(
        [this](const std::shared_ptr<mdl::ILocalCallChannel>& connected) {
            OnCallConnected(connected);
        });
    pending_.emplace_back(connection, holder);
}

void InputFieldFocusHelper::OnCallConnected(const std::shared_ptr<mdl::ILocalCallChannel>& call) {
    RemoveCallHolder(call);
    signal_();
}

void InputFieldFocusHelper::OnCallTerminated(const std::shared_ptr<mdl::ILocalCallChannel>& call) {
    RemoveCallHolder(call);
    ORLISK_LOG(g_inputFieldFocusHelperChannel, orlisk::sev::trace)
        << L"Removed channel " << call->GetName();
}

void InputFieldFocusHelper::RemoveCallHolder(const std::shared_ptr<mdl::ILocalCallChannel>& call) {
    const std::wstring id = call->GetName();
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
        if (it->second->GetCallId() == id) {
            it->first.disconnect();
            pending_.erase(it);
            return;
        }
    }
}

InputFieldFocusHelper::CallHolder::CallHolder(const std::shared_ptr<mdl::ILocalCallChannel>& call)
    : call_(call), callId_(call->GetName()) {
    stateChanged_ = call->ConnectStateChanged(
        [this](const std::shared_ptr<mdl::ILocalCallChannel>&) { OnStateChanged(); });
}

boost::signals2::connection InputFieldFocusHelper::CallHolder::ConnectCallConnected(
    const ConnectedSlot& slot) {
    return connected_.connect(slot);
}

void InputFieldFocusHelper::CallHolder::OnStateChanged() {
    if (call_->GetState() != mdl::ILocalCallChannel::kConnected) return;
    // The helper lets go of this holder while it emits: keep it alive until the emission ends.
    const std::shared_ptr<CallHolder> self = shared_from_this();
    connected_(call_);
}

}  // namespace gui
