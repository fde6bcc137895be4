#include "lumbrix/commandbarbutton.h"

#include "lumbrix/controlproperty.h"
#include "platform/com/comerror.h"

namespace lumbrix {

void CommandBarButton::SetButton(com::ICommandBarControl* control) {
    if (connected_) throw com::_com_error(com::E_FAIL, com::ICommandBarButton::kIid);
    if (!control) throw com::_com_error(com::E_POINTER, com::ICommandBarButton::kIid);
    com::ComPtr<com::ICommandBarControl> held(control);
    com::ComPtr<com::ICommandBarButton> button;
    com::ThrowIfFailed(held.As(&button), com::ICommandBarButton::kIid);
    com::ThrowIfFailed(button->Advise(this, &cookie_), com::ICommandBarButton::kIid);
    control_ = std::move(held);
    button_ = std::move(button);
    connected_ = true;
}

boost::signals2::connection CommandBarButton::ConnectClick(const ClickSignal::slot_type& slot) {
    return clicked_.connect(slot);
}

com::HRESULT CommandBarButton::Click(com::ICommandBarControl* control, bool*) {
    if (!control) return com::E_POINTER;
    return com::HResultOf([&] {
        const std::wstring tag = GetControlProperty(*control, L"Tag");
        const std::wstring caption = GetControlProperty(*control, L"Caption");
        clicked_(tag, caption);
    });
}

void CommandBarButton::Destroy() {
    // Unadvising drops the button's reference, which may be the last one.
    com::ComPtr<CommandBarButton> self(this);
    if (connected_) {
        button_->Unadvise(cookie_);
        connected_ = false;
    }
    if (control_) control_->Delete(false);
    button_.Reset();
    control_.Reset();
}

}  // namespace lumbrix
