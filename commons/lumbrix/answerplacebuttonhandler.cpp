#include "lumbrix/answerplacebuttonhandler.h"

#include "lumbrix/commandbar.h"

namespace lumbrix {

AnswerPlaceButtonHandler::AnswerPlaceButtonHandler(CommandBarButton* button, CommandBar& bar)
    : ButtonHandler(button, [&bar](const std::wstring& tag, const std::wstring& caption) {
          bar.SetAnswerPlaceType(tag, caption);
      }) {}

}  // namespace lumbrix
