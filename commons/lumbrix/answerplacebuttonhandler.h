#pragma once

#include "lumbrix/buttonhandler.h"

namespace lumbrix {

class CommandBar;

// An answer-place button: its click chooses the tag's answer place in `bar`.
class AnswerPlaceButtonHandler final : public ButtonHandler {
public:
    AnswerPlaceButtonHandler(CommandBarButton* button, CommandBar& bar);
};

}  // namespace lumbrix
