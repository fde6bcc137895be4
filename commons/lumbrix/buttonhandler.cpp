#include "lumbrix/buttonhandler.h"

namespace lumbrix {

ButtonHandler::ButtonHandler(CommandBarButton* button,
                             const CommandBarButton::ClickSignal::slot_type& slot)
    : button_(button), connection_(button->ConnectClick(slot)) {}

ButtonHandler::~ButtonHandler() {
    connection_.disconnect();
    button_->Destroy();
}

}  // namespace lumbrix
