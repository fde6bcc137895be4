#pragma once

#include "lumbrix/buttonhandler.h"

namespace lumbrix {

class CommandBar;

// A number button: its click calls the caption's number from `bar`.
class NumberButtonHandler final : public ButtonHandler {
public:
    NumberButtonHandler(CommandBarButton* button, CommandBar& bar);
};

}  // namespace lumbrix
