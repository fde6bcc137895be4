#include "views/menukeyboardhelper.h"

#include "engine/core/camponinfo.h"
#include "engine/core/contact.h"
#include "engine/core/ilocalcallchannel.h"
#include "engine/core/ilocalcallmanager.h"
#include "views/abstractview.h"
#include "views/iviewservices.h"

namespace gui {

MenuKeyboardHelper::MenuKeyboardHelper(AbstractView& view)
    : view_(view),
      connection_(view.ConnectAttendantOperation([this](const MenuAttendantOperation& operation) {
          OnMenuAttendantOperation(operation);
      })) {}

bool MenuKeyboardHelper::IsTransferable(const CallPtr& call) {
    if (call == nullptr) return false;
    const auto state = call->GetState();
    return (state == mdl::ILocalCallChannel::kConnected ||
            state == mdl::ILocalCallChannel::kOnHold) &&
           !call->IsConferenceCall();
}

std::vector<MenuKeyboardHelper::CallPtr> MenuKeyboardHelper::GetTransferableCalls() {
    std::vector<CallPtr> transferable;
    IViewServices* services = GetViewServices();
    mdl::ILocalCallManager* manager =
        services != nullptr ? services->GetLocalCallManager() : nullptr;
    if (manager == nullptr) return transferable;
    for (const CallPtr& call : manager->GetCalls()) {
        if (IsTransferable(call)) transferable.push_back(call);
    }
    return transferable;
}

std::shared_ptr<mdl::Contact> MenuKeyboardHelper::GetTransferTarget(AbstractView& view) {
    IViewServices& services = *GetViewServices();
    const auto direct = services.GetDirectEntry();
    const auto list = services.GetListContacts();
    const auto local = services.GetLocalContacts();
    std::shared_ptr<mdl::Contact> target;
    if (direct != nullptr && list.size() <= 1 && local.empty()) {
        target = direct;
    } else if (auto current = view.GetCurrentContact().lock()) {
        target = current;
    } else if (list.size() == 1 && local.empty()) {
        target = list.front();
    } else if (list.empty() && local.size() == 1) {
        target = local.front();
    } else if (list.size() == 1 && local.size() == 1 &&
               list.front()->GetRemoteId().GetDisplayName() ==
                   local.front()->GetRemoteId().GetDisplayName()) {
        target = list.front();
    }
    // Only a number can be dialled by the transfer.
    if (target != nullptr && target->GetRemoteId().GetPhoneNumber().empty()) return nullptr;
    return target;
}

MenuKeyboardHelper::CallPtr MenuKeyboardHelper::GetCallToTransfer(AbstractView& view) {
    const auto calls = GetTransferableCalls();
    if (calls.size() == 1) return calls.front();
    CallPtr current = view.GetCurrentLocalCall();
    return IsTransferable(current) ? current : nullptr;
}

bool MenuKeyboardHelper::ShouldCampOn(const CallPtr& call, mdl::Contact& contact) {
    if (call == nullptr) return false;
    mdl::CampOnInfo campOn;
    return call->GetCampOnInfo(campOn) && GetViewServices()->IsContactBusy(contact);
}

bool MenuKeyboardHelper::CanBlindTransfer(AbstractView& view) {
    return GetTransferTarget(view) != nullptr && GetCallToTransfer(view) != nullptr;
}

void MenuKeyboardHelper::BlindTransfer() {
    const auto target = GetTransferTarget(view_);
    if (target == nullptr) return;
    const mdl::RemoteId id = target->GetRemoteId();
    const CallPtr call = GetCallToTransfer(view_);
    if (call == nullptr) return;
    if (ShouldCampOn(call, *target))
        call->TransferToNameAddr(id);
    else
        call->TransferTo(id, false, false, true);
}

bool MenuKeyboardHelper::CanAttendedTransfer(AbstractView& view) {
    const auto calls = GetTransferableCalls();
    if (calls.size() == 2) return calls[0]->IsTransferring() || calls[1]->IsTransferring();
    const CallPtr current = view.GetCurrentLocalCall();
    const CallPtr selected = view.GetSelectedLocalCall();
    return current != nullptr && selected != nullptr &&
           current->GetCallId() != selected->GetCallId() && IsTransferable(current) &&
           IsTransferable(selected);
}

void MenuKeyboardHelper::AttendedTransfer() {
    const auto calls = GetTransferableCalls();
    if (calls.size() == 2) {
        if (calls[0]->IsTransferring())
            calls[0]->TransferToChannel(calls[1]);
        else if (calls[1]->IsTransferring())
            calls[1]->TransferToChannel(calls[0]);
        return;
    }
    const CallPtr current = view_.GetCurrentLocalCall();
    const CallPtr selected = view_.GetSelectedLocalCall();
    if (current != nullptr && selected != nullptr &&
        current->GetCallId() != selected->GetCallId() && IsTransferable(current) &&
        IsTransferable(selected))
        selected->TransferToChannel(current);
}

void MenuKeyboardHelper::OnMenuAttendantOperation(const MenuAttendantOperation& operation) {
    if (operation == MenuAttendantOperation::kBlindTransfer)
        BlindTransfer();
    else if (operation == MenuAttendantOperation::kAttendedTransfer)
        AttendedTransfer();
}

}  // namespace gui
