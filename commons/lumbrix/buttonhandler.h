#pragma once

#include <boost/signals2/connection.hpp>

#include "lumbrix/commandbarbutton.h"

namespace lumbrix {

// Ties one button's clicks to a slot of its bar for as long as the handler lives; destroying
// it disconnects the slot and takes the button off the bar.
class ButtonHandler {
public:
    ButtonHandler(CommandBarButton* button, const CommandBarButton::ClickSignal::slot_type& slot);
    ButtonHandler(const ButtonHandler&) = delete;
    ButtonHandler& operator=(const ButtonHandler&) = delete;
    virtual ~ButtonHandler();

private:
    CommandBarButton* button_;
    boost::signals2::connection connection_;
};

}  // namespace lumbrix
