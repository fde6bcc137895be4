#pragma once

#include <cstdint>
#include <string>

#include <boost/signals2/signal.hpp>

#include "platform/com/comobject.h"
#include "platform/com/comptr.h"
#include "platform/com/icommandbarbutton.h"

namespace lumbrix {

// Listens to one button of the mail client's command bar and passes its clicks on as
// (tag, caption). The button holds the listener, so it lives while connected; Destroy ends
// both. Lives on the mail client's loop.
class CommandBarButton final : public com::ComObject<com::ICommandBarButtonEvents> {
public:
    using ClickSignal = boost::signals2::signal<void(const std::wstring&, const std::wstring&)>;

    // Holds the button and listens to it. Raises com::_com_error: E_FAIL when already
    // listening to a button, the button's answer when it refuses the listener or is no button.
    void SetButton(com::ICommandBarControl* control);
    boost::signals2::connection ConnectClick(const ClickSignal::slot_type& slot);
    // Nothing is shown on a failure: the click answers it.
    com::HRESULT Click(com::ICommandBarControl* control, bool* cancelDefault) override;
    // Stops listening and takes the button off its bar for good.
    void Destroy();

private:
    com::ComPtr<com::ICommandBarControl> control_;
    com::ComPtr<com::ICommandBarButton> button_;
    std::uint32_t cookie_ = 0;
    bool connected_ = false;
    ClickSignal clicked_;
};

}  // namespace lumbrix
